// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

namespace korrin {

// An INI text in memory: parsed from bytes, changed key by key and written
// back as bytes. Nothing here touches a file.
//
// Section and key names compare after Unicode case folding and keep the
// spelling they were first given. A line nobody changed is written back byte
// for byte; a changed or new one as key=value, quoted where the text needs it
// (\\ \" \n \t, and \xHH for other control characters and for bytes that were
// not UTF-8; \r is read too). A leading UTF-8 byte order mark stays. New keys
// go after the last line of their section, new sections at the end.
//
// A line that makes no sense (no '=', a key before any section or under a
// header that cannot be read, a bad quote or escape, text after a closing
// quote) is damaged: it is not read and not written back, and neither is the
// earlier of two lines for one key.
class IniDocument {
public:
    // What each line costs in memory is bounded; their number must be too. A
    // text with more lines is not kept at all.
    static constexpr int kMaxLines = 20000;

    IniDocument() = default;
    explicit IniDocument(const QByteArray& text);

    QString value(const QString& section, const QString& key, const QString& def) const;
    void set(const QString& section, const QString& key, const QString& value);
    QByteArray serialize() const;

    // Some lines were dropped.
    bool damaged() const { return damaged_; }
    // More than kMaxLines lines: the document is empty.
    bool tooLong() const { return tooLong_; }
    // The bytes parsed (none when tooLong()).
    const QByteArray& source() const { return source_; }

private:
    struct Line {
        enum Kind { Verbatim, Header, Entry, Dropped };
        Kind kind = Verbatim;
        qsizetype start = 0, size = 0; // in source_, without the line end
        QString key;
        QString value;
        bool changed = false;
    };
    struct Section {
        QString name;         // spelling first written
        int insertAfter = -1; // line after which new keys go; -1 for a new section
        QList<QPair<QString, QString>> added;
        QHash<QString, int> addedIndex;
    };

    const QString* find(const QString& section, const QString& key) const;

    QByteArray source_;
    QList<Line> lines_;
    QList<Section> sections_;
    QHash<QString, int> sectionIndex_;
    // (section, folded key) -> line. One table for the whole text: an empty
    // table costs nothing, but a table per section costs kilobytes each.
    QHash<QPair<int, QString>, int> entries_;
    bool damaged_ = false;
    bool bom_ = false;
    bool tooLong_ = false;
};

namespace fileio {
// Text as the store keeps it, and back: UTF-8, except that a character that
// stands for a byte that was not UTF-8 in the file (U+DC80..U+DCFF) is that
// byte again.
QByteArray textBytes(QStringView text);
QString bytesText(QByteArrayView bytes);
} // namespace fileio

} // namespace korrin
