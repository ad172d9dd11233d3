// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The user's regional settings as named text values (iDigits, sDecimal, ...).
class RegionalStore
{
public:
    virtual ~RegionalStore() = default;
    // The value's text; a value that is missing or cannot be read gives an empty text.
    virtual QString read(const QString &name) = 0;
    virtual bool write(const QString &name, const QString &value) = 0;
};
