// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QList>

#include "history/historyrecord.h"

namespace korrin::fuzz {

// The history's CSV of these rows: every line has the header's column count,
// a text cell never starts like a spreadsheet formula unless it is marked as
// text with ', and the figures are numbers. Aborts, saying what broke, if not.
void checkHistoryCsv(const QList<HistoryRecord>& rows);

} // namespace korrin::fuzz
