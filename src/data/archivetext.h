// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "climate.h"
#include "readings.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The archive's tables as text for other programs (pandas, R, a spreadsheet, a web page): UTF-8, "." as the
// decimal point, ISO 8601 dates and times without a zone, lines ended by "\n". Every value carries a fixed
// number of decimals, at least the resolution of the records. The JSON is an array of objects with the CSV's
// column names as keys, in the same order, null where the CSV leaves a field empty.

// station,time,temp_c,rh_pct,wind_dir_deg,wind_kmh,radiation_kw_m2,pressure_kpa,rain_mm,evaporation_mm
QByteArray tidyCsvHeader();
QByteArray tidyCsvLine(const QString &serial, const Readings &r);
// The same records without the station's column, as JSON.
QByteArray tidyJson(const std::vector<Readings> &records);

// date,records,coverage_pct,temp_min_c,temp_max_c,temp_mean_c,rh_min_pct,rh_max_pct,rh_mean_pct,
// dewpoint_mean_c,rain_mm,wind_mean_kmh,wind_max_kmh,radiation_mj_m2,pressure_mean_kpa,evaporation_mm,et0_mm
QByteArray dailyCsv(const std::vector<DailySummary> &days);
QByteArray dailyJson(const std::vector<DailySummary> &days);

// month,days,coverage_pct,temp_max_mean_c,temp_min_mean_c,temp_max_c,temp_max_date,temp_min_c,temp_min_date,
// rain_mm,rain_days,radiation_mj_m2,et0_mm,evaporation_mm
QByteArray monthlyCsv(const std::vector<MonthlySummary> &months);
QByteArray monthlyJson(const std::vector<MonthlySummary> &months);
