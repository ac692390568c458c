#pragma once
#include <QString>

#include "history/historystore.h"

namespace korrin {

// "yyyy-MM" with a month from 01 to 12.
bool isMonthText(const QString& month);

// Writes one month ("yyyy-MM") or, with an empty month, every connection as
// CSV to path; "-" is standard output. A file is written whole or not at all
// (temporary file, renamed into place). Empty on success, else the reason.
QString exportHistory(HistoryStore& store, const QString& path, const QString& month);

} // namespace korrin
