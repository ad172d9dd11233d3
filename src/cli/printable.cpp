// SPDX-License-Identifier: GPL-3.0-or-later
#include "printable.h"

#include <algorithm>

namespace {

bool needsEscape(char16_t c)
{
    // C0 and C1 controls, DEL, and the bidirectional embeddings, overrides and isolates.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == u'\\';
}

} // namespace

QString printable(const QString &text)
{
    if (std::none_of(text.cbegin(), text.cend(), [](QChar ch) { return needsEscape(ch.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (!needsEscape(c)) {
            out += ch;
            continue;
        }
        switch (c) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case 0x1B:
            out += QStringLiteral("\\e");
            break;
        default:
            out += c < 0x80 ? QStringLiteral("\\x%1").arg(int(c), 2, 16, QLatin1Char('0'))
                            : QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}
