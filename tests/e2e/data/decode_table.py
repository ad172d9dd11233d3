#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the table file TeleLog must produce from a memory image, decoded on its own here.

usage: decode_table.py IMAGE SERIAL OUT
The image is read as the base file reader reads it: rows 0..4098, cells past the file's end stay 0 (a fresh
memory image). SERIAL is the logger's serial number.
"""
import datetime
import struct
import sys
from decimal import ROUND_HALF_UP, Decimal

ROWS = 4099
NAMES = {10 * i: n for i, n in enumerate(
    "--- NNO NO ONO O OSO SO SSO S SSE SE ESE E ENE NE NNE N".split()) if i > 0}


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def stored(v, decimals):
    # Rounded to the pattern, halves away from zero, on the value read to 15 significant digits.
    q = Decimal("%.15g" % v).quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_HALF_UP)
    return f32(float(q))


def render(v):
    if v == 0:
        return " 0"
    text = "%.7g" % v
    if "e" in text:
        raise ValueError("exponent in %r" % text)
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    sign = "-" if text.startswith("-") else " "
    text = text.lstrip("-")
    if text.startswith("0."):
        text = text[1:]
    return sign + text


def bcd(byte, limit, rejected):
    high, low = byte >> 4, byte & 15
    return 10 * high + low if low <= 9 and high < limit else rejected


def line(rec, evaporation):
    hour, minute, second = bcd(rec[0], 3, 70), bcd(rec[1], 6, 70), bcd(rec[2], 6, 70)
    day, month, year = bcd(rec[3], 4, 70), bcd(rec[4], 2, 70), bcd(rec[5], 2, 0)
    if 70 in (day, month, hour, minute, second) or 0 in (year, day, month):
        return None
    # Days and months past the calendar carry over, as hours past 23 do.
    months = month - 1
    date = datetime.date(2000 + year + months // 12, months % 12 + 1, 1) + datetime.timedelta(days=day - 1)
    moment = datetime.datetime.combine(date, datetime.time()) + datetime.timedelta(
        hours=hour, minutes=minute, seconds=second)
    pair = lambda p: 256 * rec[p] + rec[p + 1]
    fields = [moment.strftime("%d/%m/%Y"), moment.strftime("%H:%M:%S"),
              render(stored((pair(8) * 0.004 - 0.82) * 32.25, 0)),
              render(stored((pair(10) * 0.004 - 1.5) * 25, 2)),
              render(stored(rec[12] * 2.25, 1)),
              NAMES.get(rec[12], "---"),
              render(stored((pair(13) * 0.004 - 0.5) * 50, 1)),
              render(stored(pair(15) * 2.66 / 1000, 2)),
              render(stored((pair(17) + 98) * 0.899, 1)),
              render(stored(rec[19] * 0.2, 1))]
    if evaporation:
        fields.append(render(stored(pair(23) * 0.01, 2)))
    return ",".join(fields) + "\r\n"


def main():
    image_path, serial, out_path = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    image = open(image_path, "rb").read()[:ROWS * 64]
    image += bytes(ROWS * 64 - len(image))
    evaporation = 2080000 <= f32(serial) < 2080100
    out = ["Fecha,Hora,Temperatura[\u00baC],Precipitacion[mm]\r\n"]
    valid_before = False  # the decoder's first record after start-up gives no line
    for row in range(ROWS):
        for half in (0, 1):
            rec = image[row * 64 + half * 32: row * 64 + half * 32 + 32]
            text = line(rec, evaporation)
            if text is not None and valid_before and row >= 6:
                out.append(text)
            valid_before = True
    out.append("\r\n")
    open(out_path, "wb").write("".join(out).encode("cp1252"))


if __name__ == "__main__":
    main()
