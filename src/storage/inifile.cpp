// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "storage/inifile.h"

#include <QLatin1StringView>

namespace korrin {

namespace {

// Every lookup in sectionIndex_, entries_ and addedIndex goes through this, so names that differ
// only in case are one section or key; the spelling first seen is the one kept for output.
QString fold(const QString& name) { return name.toCaseFolded(); }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Strips only spaces and tabs, so any other byte at either end stays part of the name or value.
QByteArrayView trimmed(QByteArrayView v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && isBlank(v[b]))
        ++b;
    while (e > b && isBlank(v[e - 1]))
        --e;
    return v.sliced(b, e - b);
}

// Decodes UTF-8 strictly. Any byte that does not start a well-formed sequence becomes U+DC00 plus
// that byte, so 0xFF reads as U+DCFF. This covers stray continuation bytes, invalid lead bytes,
// truncated, overlong or surrogate forms, and values past U+10FFFF. Only bytes of 0x80 and above
// take that path, so escapes always fall in U+DC80..U+DCFF.
QString decode(QByteArrayView b)
{
    QString out;
    out.reserve(b.size());
    const qsizetype n = b.size();
    for (qsizetype i = 0; i < n;) {
        const uchar c = uchar(b[i]);
        if (c < 0x80) {
            out += QChar(c);
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0, min = 0;
        // C0 and C1 could only start overlong two-byte forms, and F5..FF only values past
        // U+10FFFF, so they get len 0 and are escaped.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07, min = 0x10000;
        }
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            const uchar cc = uchar(b[i + k]);
            ok = (cc & 0xC0) == 0x80;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The minimum rejects overlong forms: E0 80 80 builds cp 0, below 0x800. Surrogates are
        // refused so that decoded text never holds one that could pass for an escaped byte.
        ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!ok) {
            // Only the bad byte is consumed and the next is tried afresh, so E2 41 gives U+DCE2
            // then 'A'.
            out += QChar(char16_t(0xDC00 + c));
            ++i;
            continue;
        }
        // F0 9F 98 80 builds cp 0x1F600, which is stored as the pair D83D DE00.
        if (cp >= 0x10000) {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += QChar(char16_t(cp));
        }
        i += len;
    }
    return out;
}

// Encodes without checks; the code points come from forEachChar, which never passes a surrogate.
void appendUtf8(QByteArray& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Only 0x80..0xFF can be escaped by decode, hence this range. isControl covers C0, DEL and C1.
bool isEscapedByte(char16_t u) { return u >= 0xDC80 && u <= 0xDCFF; }
bool isControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// Calls f(codepoint, escapedByte) for each character; escapedByte >= 0 for a
// byte that was not UTF-8 in the file.
template <typename F>
void forEachChar(QStringView s, F f)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            f(QChar::surrogateToUcs4(u, s[i + 1].unicode()), -1);
            ++i;
        } else if (isEscapedByte(u)) {
            f(0, int(u - 0xDC00));
        } else if (QChar::isSurrogate(u)) {
            f(0xFFFD, -1); // a lone surrogate has no bytes; nothing in a file decodes to it
        } else {
            f(char32_t(u), -1);
        }
    }
}

// `specials` are characters that force quotes anywhere in the text, `leading`
// those that force them only at the start.
bool needsQuotes(QStringView s, QLatin1StringView specials, QLatin1StringView leading)
{
    // An empty text is written bare, so "key=" reads back as an empty value.
    if (s.isEmpty())
        return false;
    // Edge blanks would be lost to trimming on read unless quoted.
    if (s.front() == u' ' || s.front() == u'\t' || s.back() == u' ' || s.back() == u'\t')
        return true;
    // A leading quote would be taken as the start of quoted text, and for keys a leading [ ; or #
    // as a header or comment.
    if (s.front() == u'"' || leading.contains(s.front()))
        return true;
    bool quote = false;
    forEachChar(s, [&](char32_t cp, int byte) {
        if (byte >= 0 || isControl(cp) || cp == '"' || cp == '\\'
            || (cp < 0x80 && specials.contains(QLatin1Char(char(cp)))))
            quote = true;
    });
    return quote;
}

// Escaped bytes go back as \xHH of the original byte, so U+DCFF is written as \xFF. Other controls
// are written as \x escapes of their UTF-8 bytes: U+0085 becomes \xC2\x85, which unquote collects
// as bytes and decode joins again.
void appendQuoted(QByteArray& out, QStringView s)
{
    static const char hex[] = "0123456789ABCDEF";
    auto escByte = [&](uchar b) {
        out += "\\x";
        out += hex[b >> 4];
        out += hex[b & 0xF];
    };
    out += '"';
    forEachChar(s, [&](char32_t cp, int byte) {
        if (byte >= 0) {
            escByte(uchar(byte));
        } else if (cp == '\\') {
            out += "\\\\";
        } else if (cp == '"') {
            out += "\\\"";
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (isControl(cp)) {
            QByteArray u;
            appendUtf8(u, cp);
            for (char c : u)
                escByte(uchar(c));
        } else {
            appendUtf8(out, cp);
        }
    });
    out += '"';
}

void appendText(QByteArray& out, QStringView s, QLatin1StringView specials, QLatin1StringView leading)
{
    // The bare branch never meets an escaped byte, whose cp is 0, because needsQuotes quotes any
    // text holding one.
    if (needsQuotes(s, specials, leading))
        appendQuoted(out, s);
    else
        forEachChar(s, [&](char32_t cp, int) { appendUtf8(out, cp); });
}

// For a key, '=' anywhere would split it, and [ ; # at its start would read as a header or
// comment. For a section name, a bracket would end the header early. Values need no extra
// characters: after the first '=' the rest of the line is taken literally.
const QLatin1StringView kKeySpecials("=");
const QLatin1StringView kKeyLeading("[;#");
const QLatin1StringView kSectionSpecials("[]");

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a quoted text starting at v[pos] == '"'; leaves pos after the closing quote.
bool unquote(QByteArrayView v, qsizetype& pos, QString& text)
{
    // Bytes are gathered raw and decoded once at the closing quote, so \x escapes can rebuild a
    // multibyte sequence. It fails on a missing closing quote or an unknown escape, and pos then
    // stays unchanged.
    QByteArray bytes;
    for (qsizetype i = pos + 1; i < v.size(); ++i) {
        const char c = v[i];
        if (c == '"') {
            pos = i + 1;
            text = decode(bytes);
            return true;
        }
        if (c != '\\') {
            bytes += c;
            continue;
        }
        if (++i >= v.size())
            return false;
        switch (v[i]) {
        case '\\': bytes += '\\'; break;
        case '"': bytes += '"'; break;
        case 'n': bytes += '\n'; break;
        case 't': bytes += '\t'; break;
        // \r is accepted on read, though appendQuoted writes CR as \x0D; both give the same byte.
        case 'r': bytes += '\r'; break;
        case 'x': {
            const int hi = i + 1 < v.size() ? hexValue(v[i + 1]) : -1;
            const int lo = i + 2 < v.size() ? hexValue(v[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                return false;
            // "\x41" gives 4*16+1 = 65, 'A'.
            bytes += char(hi * 16 + lo);
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

// What may follow a header or a quoted value: nothing, or a comment.
bool onlyCommentFrom(QByteArrayView v, qsizetype pos)
{
    // After the closing quote of "a", the text ` ; note` is accepted but ` b` is not.
    const QByteArrayView rest = trimmed(v.sliced(pos));
    return rest.isEmpty() || rest[0] == ';' || rest[0] == '#';
}

} // namespace

// Line offsets point into source_, not into the BOM-stripped view. This lets serialize copy
// untouched lines byte for byte and write the BOM again from bom_.
IniDocument::IniDocument(const QByteArray& text) : source_(text)
{
    QByteArrayView bytes(source_);
    bom_ = bytes.startsWith("\xEF\xBB\xBF");
    if (bom_)
        bytes = bytes.sliced(3);
    int current = -1;
    qsizetype start = 0;
    while (start < bytes.size()) {
        // Checked before each further line, so only a file with more lines than kMaxLines trips
        // it. Everything is then emptied, and the document reads as empty with an empty source().
        if (lines_.size() >= kMaxLines) {
            tooLong_ = true;
            source_.clear();
            lines_.clear();
            sections_.clear();
            sectionIndex_.clear();
            entries_.clear();
            return;
        }
        // A last line without '\n' is still read. A trailing '\n' adds no empty line, because
        // start then equals the size and the loop ends.
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArrayView raw = bytes.sliced(start, end - start);
        start = end + 1;
        // Every CR before the line end belongs to it: one kept in the line
        // would be written back as "\r\n" and read as a line end next time,
        // so the line would change each time the file is replaced.
        while (raw.endsWith('\r'))
            raw.chop(1);

        Line line;
        line.start = raw.data() - source_.constData();
        line.size = raw.size();
        const QByteArrayView t = trimmed(raw);
        const int index = int(lines_.size());

        if (t.isEmpty() || t[0] == ';' || t[0] == '#') {
            lines_.append(line);
            continue;
        }
        if (t[0] == '[') {
            QString name;
            const QByteArrayView inner = trimmed(t.sliced(1));
            qsizetype close = -1;
            if (inner.startsWith('"')) {
                qsizetype pos = 0;
                if (unquote(inner, pos, name)) {
                    while (pos < inner.size() && isBlank(inner[pos]))
                        ++pos;
                    close = pos < inner.size() && inner[pos] == ']' ? pos : -1;
                }
            } else if ((close = inner.indexOf(']')) >= 0) {
                // An unquoted name runs to the first ']', trimmed.
                name = decode(trimmed(inner.first(close)));
            }
            // close is an index into inner, so the check starts just past the ']'.
            const bool ok = close >= 0 && onlyCommentFrom(inner, close + 1);
            if (!ok) {
                // Keys under a header we cannot read belong to no known section.
                damaged_ = true;
                current = -1;
                line.kind = Line::Dropped;
                lines_.append(line);
                continue;
            }
            const QString f = fold(name);
            // A repeated header reuses its section. insertAfter then moves to the later header and
            // its entries, so keys added by set go to the last block.
            current = int(sectionIndex_.value(f, -1));
            if (current < 0) {
                current = int(sections_.size());
                sections_.append(Section{name, index, {}, {}});
                sectionIndex_.insert(f, current);
            }
            sections_[current].insertAfter = index;
            line.kind = Line::Header;
            lines_.append(line);
            continue;
        }

        // An entry before any header, or under an unreadable one, has no section and is dropped as
        // damage.
        bool ok = current >= 0;
        qsizetype eq = -1;
        if (ok && t[0] == '"') {
            qsizetype pos = 0;
            ok = unquote(t, pos, line.key);
            while (ok && pos < t.size() && isBlank(t[pos]))
                ++pos;
            ok = ok && pos < t.size() && t[pos] == '=';
            eq = pos;
        } else if (ok) {
            // An unquoted key runs to the first '=', which is why appendText quotes keys that
            // contain one.
            eq = t.indexOf('=');
            ok = eq >= 0;
            if (ok)
                line.key = decode(trimmed(t.first(eq)));
        }
        if (ok) {
            // An unquoted value is everything after '=' trimmed, including any ';' or '#'.
            const QByteArrayView v = trimmed(t.sliced(eq + 1));
            if (v.startsWith('"')) {
                qsizetype pos = 0;
                ok = unquote(v, pos, line.value) && onlyCommentFrom(v, pos);
            } else {
                line.value = decode(v);
            }
        }
        if (!ok) {
            damaged_ = true;
            line.kind = Line::Dropped;
            lines_.append(line);
            continue;
        }
        Section& s = sections_[current];
        const QPair<int, QString> at{current, fold(line.key)};
        if (const auto it = entries_.constFind(at); it != entries_.constEnd()) {
            // Two lines for one key: the later one counts; as damage, the text
            // is kept aside by the store, so the other is not lost without trace.
            damaged_ = true;
            lines_[*it].kind = Line::Dropped;
        }
        line.kind = Line::Entry;
        // entries_ maps (section, folded key) to the index of the line that counts.
        entries_.insert(at, index);
        s.insertAfter = index;
        lines_.append(line);
    }
}

// Lines from the file are searched first, then keys added by set. A key is never in both, because
// set rewrites an existing line instead of adding one.
const QString* IniDocument::find(const QString& section, const QString& key) const
{
    const int si = sectionIndex_.value(fold(section), -1);
    if (si < 0)
        return nullptr;
    const Section& s = sections_[si];
    const QString f = fold(key);
    if (const auto it = entries_.constFind({si, f}); it != entries_.constEnd())
        return &lines_[*it].value;
    if (const auto it = s.addedIndex.constFind(f); it != s.addedIndex.constEnd())
        return &s.added[*it].second;
    return nullptr;
}

QString IniDocument::value(const QString& section, const QString& key, const QString& def) const
{
    const QString* v = find(section, key);
    return v ? *v : def;
}

// An existing line keeps its place and is marked changed, so only it is re-encoded. A new section
// gets insertAfter -1 and goes at the end: set("Net","Port","80") on a document without [Net]
// appends "\n[Net]\nPort=80\n".
void IniDocument::set(const QString& section, const QString& key, const QString& value)
{
    const QString sf = fold(section);
    int si = sectionIndex_.value(sf, -1);
    if (si < 0) {
        si = int(sections_.size());
        sections_.append(Section{section, -1, {}, {}});
        sectionIndex_.insert(sf, si);
    }
    Section& s = sections_[si];
    const QString kf = fold(key);
    if (const auto it = entries_.constFind({si, kf}); it != entries_.constEnd()) {
        Line& l = lines_[*it];
        l.value = value;
        l.changed = true;
    } else if (const auto it = s.addedIndex.constFind(kf); it != s.addedIndex.constEnd()) {
        s.added[*it].second = value;
    } else {
        s.addedIndex.insert(kf, int(s.added.size()));
        s.added.append({key, value});
    }
}

// Untouched lines are copied from source_, each ending in '\n', even a last line that had none.
// Changed entries are rewritten as key=value, so that line's own spacing and any comment after a
// quoted value are not kept.
QByteArray IniDocument::serialize() const
{
    auto entry = [](QByteArray& out, const QString& key, const QString& value) {
        appendText(out, key, kKeySpecials, kKeyLeading);
        out += '=';
        appendText(out, value, QLatin1StringView(), QLatin1StringView());
        out += '\n';
    };
    QHash<int, int> insertAt;
    // Each insertAfter is a header or entry line of that section alone, so no line index is
    // claimed by two sections.
    for (int si = 0; si < sections_.size(); ++si)
        if (sections_[si].insertAfter >= 0 && !sections_[si].added.isEmpty())
            insertAt.insert(sections_[si].insertAfter, si);

    QByteArray out;
    if (bom_)
        out += "\xEF\xBB\xBF";
    for (int i = 0; i < lines_.size(); ++i) {
        const Line& l = lines_[i];
        if (l.kind == Line::Dropped)
            continue;
        if (l.kind == Line::Entry && l.changed) {
            entry(out, l.key, l.value);
        } else {
            out += QByteArrayView(source_).sliced(l.start, l.size);
            out += '\n';
        }
        // Added keys follow the section's last header or entry line, ahead of any blank or comment
        // lines after it.
        if (const auto it = insertAt.constFind(i); it != insertAt.constEnd())
            for (const auto& [k, v] : sections_[*it].added)
                entry(out, k, v);
    }
    for (const Section& s : sections_) {
        if (s.insertAfter >= 0 || s.added.isEmpty())
            continue;
        // A blank line separates a new section from earlier text, but not from nothing or a lone
        // BOM.
        if (!out.isEmpty() && out != "\xEF\xBB\xBF")
            out += '\n';
        out += '[';
        appendText(out, s.name, kSectionSpecials, QLatin1StringView());
        out += "]\n";
        for (const auto& [k, v] : s.added)
            entry(out, k, v);
    }
    return out;
}

namespace fileio {

// This is the inverse of bytesText: valid UTF-8 re-encodes to the same bytes and escaped bytes
// return as themselves, so any byte string survives the round trip.
QByteArray textBytes(QStringView text)
{
    QByteArray out;
    forEachChar(text, [&](char32_t cp, int byte) {
        if (byte >= 0)
            out += char(byte);
        else
            appendUtf8(out, cp);
    });
    return out;
}

QString bytesText(QByteArrayView bytes)
{
    return decode(bytes);
}

} // namespace fileio

} // namespace korrin
