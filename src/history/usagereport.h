// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "history/historyrecord.h"
#include "history/historystore.h"
#include "rules/dataplan.h"

namespace korrin {

// One currency's total; currency empty for costs that named none.
struct CurrencyCost {
    QString currency;
    double cost = 0;
    bool operator==(const CurrencyCost&) const = default;
};

// The costs of the records per currency, by currency name: amounts in
// different currencies are never added together. Records without a cost
// are left out.
QList<CurrencyCost> costPerCurrency(const QList<HistoryRecord>& records);

// The lines `korrin --usage` prints for scripts and status bars, one
// "name: value" each, in a fixed order: the billing cycle holding `today`
// (the calendar month without a plan), the bytes used in it, the plan's
// allowance and the percent of it used (with a plan only), and the cost of
// the calendar month, a line per currency.
QStringList usageLines(HistoryStore& store, const QDate& today, const std::optional<DataPlan>& plan);

} // namespace korrin
