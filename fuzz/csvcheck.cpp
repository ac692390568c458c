// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "csvcheck.h"

#include <QByteArray>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "history/historyrules.h"

namespace korrin::fuzz {
namespace {

// RFC 4180: fields split by commas, lines by CRLF, quotes around a field
// that holds either, a quote inside doubled. Empty when the text is not CSV.
QList<QList<QByteArray>> parse(const QByteArray& csv, bool& ok)
{
    QList<QList<QByteArray>> lines;
    QList<QByteArray> line;
    QByteArray cell;
    ok = true;
    qsizetype i = 0;
    bool any = false;
    while (i < csv.size()) {
        if (csv[i] == '"' && cell.isEmpty()) {
            ++i;
            for (;;) {
                if (i >= csv.size()) {
                    ok = false;
                    return {};
                }
                if (csv[i] == '"') {
                    if (i + 1 < csv.size() && csv[i + 1] == '"') {
                        cell += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                cell += csv[i++];
            }
            if (i < csv.size() && csv[i] != ',' && csv[i] != '\r') {
                ok = false;
                return {};
            }
            any = true;
            continue;
        }
        const char c = csv[i];
        if (c == ',') {
            line.append(cell);
            cell.clear();
            ++i;
        } else if (c == '\r') {
            if (i + 1 >= csv.size() || csv[i + 1] != '\n') {
                ok = false;
                return {};
            }
            line.append(cell);
            cell.clear();
            lines.append(line);
            line.clear();
            i += 2;
            any = false;
        } else if (c == '\n' || c == '"') {
            ok = false;   // a bare line break or quote belongs inside quotes
            return {};
        } else {
            cell += c;
            ++i;
            any = true;
        }
    }
    if (any || !line.isEmpty() || !cell.isEmpty()) {
        line.append(cell);
        lines.append(line);
    }
    return lines;
}

bool isNumber(const QByteArray& cell)
{
    if (cell.isEmpty())
        return true;   // a figure that is not known
    bool ok = false;
    const double v = cell.toDouble(&ok);
    return ok && std::isfinite(v);
}

bool looksLikeFormula(const QByteArray& cell)
{
    if (cell.isEmpty())
        return false;
    const char c = cell[0];
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// Says which cell broke which rule before stopping, so a crash reads at once.
[[noreturn]] void fail(const char* rule, qsizetype line, int column, const QByteArray& cell)
{
    std::fprintf(stderr, "%s: line %lld, column %d: [%s]\n", rule, (long long)line, column, cell.constData());
    std::abort();
}

} // namespace

void checkHistoryCsv(const QList<HistoryRecord>& rows)
{
    const QByteArray csv = korrin::historyCsv(rows);
    bool ok = false;
    const QList<QList<QByteArray>> lines = parse(csv, ok);
    if (!ok || lines.size() != rows.size() + 1)
        std::abort();
    const qsizetype columns = korrin::historyCsvHeader().size();
    static const int numeric[] = {3, 4, 6, 7, 13, 14, 15};
    static const int texts[] = {5, 8, 9, 10, 11, 12};
    for (qsizetype l = 0; l < lines.size(); ++l) {
        if (lines[l].size() != columns)
            std::abort();
        if (l == 0)
            continue;
        for (int c : numeric)
            if (!isNumber(lines[l][c]))
                fail("not a number", l, c, lines[l][c]);
        for (int c : texts)
            if (looksLikeFormula(lines[l][c]))
                fail("text that starts like a formula", l, c, lines[l][c]);
        // Times are written as ISO dates: never a formula either.
        for (int c : {0, 1, 2})
            if (looksLikeFormula(lines[l][c]) && lines[l][c][0] != '-')
                fail("a time that starts like a formula", l, c, lines[l][c]);
    }
}

} // namespace korrin::fuzz
