#include "storage/filestore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace korrin {

namespace {

const QByteArray kFileName = "settings.ini";
const QByteArray kLockName = "settings.ini.lock";
// Temporary files start with this; any found while holding the lock were left
// by a writer that died before its rename.
const QByteArray kTempPrefix = ".settings.ini.tmp-";

QString fold(const QString& name) { return name.toCaseFolded(); }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

QByteArrayView trimmed(QByteArrayView v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && isBlank(v[b]))
        ++b;
    while (e > b && isBlank(v[e - 1]))
        --e;
    return v.sliced(b, e - b);
}

// ---- bytes <-> text ------------------------------------------------------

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
        ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!ok) {
            out += QChar(char16_t(0xDC00 + c));
            ++i;
            continue;
        }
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
    if (s.isEmpty())
        return false;
    if (s.front() == u' ' || s.front() == u'\t' || s.back() == u' ' || s.back() == u'\t')
        return true;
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
    if (needsQuotes(s, specials, leading))
        appendQuoted(out, s);
    else
        forEachChar(s, [&](char32_t cp, int) { appendUtf8(out, cp); });
}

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
        case 'r': bytes += '\r'; break;
        case 'x': {
            const int hi = i + 1 < v.size() ? hexValue(v[i + 1]) : -1;
            const int lo = i + 2 < v.size() ? hexValue(v[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                return false;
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
    const QByteArrayView rest = trimmed(v.sliced(pos));
    return rest.isEmpty() || rest[0] == ';' || rest[0] == '#';
}

// ---- the document -------------------------------------------------------

struct Line {
    enum Kind { Verbatim, Header, Entry, Dropped };
    Kind kind = Verbatim;
    qsizetype start = 0, size = 0; // of the line in the file, without its end
    QString key;
    QString value;
    bool changed = false;
};

struct Section {
    QString name;        // spelling first written
    int insertAfter = -1; // line after which new keys go; -1 for a new section
    QList<QPair<QString, QString>> added;
    QHash<QString, int> addedIndex;
};

} // namespace

struct FileSettingsStore::Document {
    int fd = -1; // held open so the inode number cannot be reused while cached
    struct stat st {};
    bool pending = false; // written beside the file, not yet in its place: st means nothing
    QList<Line> lines;
    QList<Section> sections;
    QHash<QString, int> sectionIndex;
    // (section, folded key) -> line. One table for the whole file: an empty
    // table costs nothing, but a table per section costs kilobytes each.
    QHash<QPair<int, QString>, int> entries;
    bool damaged = false;
    bool bom = false;      // written back as it was found
    bool tooLong = false;  // more lines than kMaxLines: nothing was kept

    ~Document()
    {
        if (fd >= 0)
            ::close(fd);
    }

    void parse(const QByteArray& file);
    QByteArray source; // the bytes parsed; lines point into them
    const QString* find(const QString& section, const QString& key) const;
    void set(const QString& section, const QString& key, const QString& value);
    QByteArray serialize() const;
};

void FileSettingsStore::Document::parse(const QByteArray& file)
{
    source = file;
    QByteArrayView bytes(source);
    bom = bytes.startsWith("\xEF\xBB\xBF");
    if (bom)
        bytes = bytes.sliced(3);
    int current = -1;
    qsizetype start = 0;
    while (start < bytes.size()) {
        if (lines.size() >= kMaxLines) {
            // What each line costs in memory is bounded; their number must be too.
            tooLong = true;
            source.clear();
            lines.clear();
            sections.clear();
            sectionIndex.clear();
            entries.clear();
            return;
        }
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
        line.start = raw.data() - source.constData();
        line.size = raw.size();
        const QByteArrayView t = trimmed(raw);
        const int index = int(lines.size());

        if (t.isEmpty() || t[0] == ';' || t[0] == '#') {
            lines.append(line);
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
                name = decode(trimmed(inner.first(close)));
            }
            const bool ok = close >= 0 && onlyCommentFrom(inner, close + 1);
            if (!ok) {
                // Keys under a header we cannot read belong to no known section.
                damaged = true;
                current = -1;
                line.kind = Line::Dropped;
                lines.append(line);
                continue;
            }
            const QString f = fold(name);
            current = int(sectionIndex.value(f, -1));
            if (current < 0) {
                current = int(sections.size());
                sections.append(Section{name, index, {}, {}});
                sectionIndex.insert(f, current);
            }
            sections[current].insertAfter = index;
            line.kind = Line::Header;
            lines.append(line);
            continue;
        }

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
            eq = t.indexOf('=');
            ok = eq >= 0;
            if (ok)
                line.key = decode(trimmed(t.first(eq)));
        }
        if (ok) {
            const QByteArrayView v = trimmed(t.sliced(eq + 1));
            if (v.startsWith('"')) {
                qsizetype pos = 0;
                ok = unquote(v, pos, line.value) && onlyCommentFrom(v, pos);
            } else {
                line.value = decode(v);
            }
        }
        if (!ok) {
            damaged = true;
            line.kind = Line::Dropped;
            lines.append(line);
            continue;
        }
        Section& s = sections[current];
        const QPair<int, QString> at{current, fold(line.key)};
        if (const auto it = entries.constFind(at); it != entries.constEnd()) {
            // Two lines for one key: the later one counts; the file is kept
            // aside so the other is not lost without trace.
            damaged = true;
            lines[*it].kind = Line::Dropped;
        }
        line.kind = Line::Entry;
        entries.insert(at, index);
        s.insertAfter = index;
        lines.append(line);
    }
}

const QString* FileSettingsStore::Document::find(const QString& section, const QString& key) const
{
    const int si = sectionIndex.value(fold(section), -1);
    if (si < 0)
        return nullptr;
    const Section& s = sections[si];
    const QString f = fold(key);
    if (const auto it = entries.constFind({si, f}); it != entries.constEnd())
        return &lines[*it].value;
    if (const auto it = s.addedIndex.constFind(f); it != s.addedIndex.constEnd())
        return &s.added[*it].second;
    return nullptr;
}

void FileSettingsStore::Document::set(const QString& section, const QString& key, const QString& value)
{
    const QString sf = fold(section);
    int si = sectionIndex.value(sf, -1);
    if (si < 0) {
        si = int(sections.size());
        sections.append(Section{section, -1, {}, {}});
        sectionIndex.insert(sf, si);
    }
    Section& s = sections[si];
    const QString kf = fold(key);
    if (const auto it = entries.constFind({si, kf}); it != entries.constEnd()) {
        Line& l = lines[*it];
        l.value = value;
        l.changed = true;
    } else if (const auto it = s.addedIndex.constFind(kf); it != s.addedIndex.constEnd()) {
        s.added[*it].second = value;
    } else {
        s.addedIndex.insert(kf, int(s.added.size()));
        s.added.append({key, value});
    }
}

QByteArray FileSettingsStore::Document::serialize() const
{
    auto entry = [](QByteArray& out, const QString& key, const QString& value) {
        appendText(out, key, kKeySpecials, kKeyLeading);
        out += '=';
        appendText(out, value, QLatin1StringView(), QLatin1StringView());
        out += '\n';
    };
    QHash<int, int> insertAt;
    for (int si = 0; si < sections.size(); ++si)
        if (sections[si].insertAfter >= 0 && !sections[si].added.isEmpty())
            insertAt.insert(sections[si].insertAfter, si);

    QByteArray out;
    if (bom)
        out += "\xEF\xBB\xBF";
    for (int i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        if (l.kind == Line::Dropped)
            continue;
        if (l.kind == Line::Entry && l.changed) {
            entry(out, l.key, l.value);
        } else {
            out += QByteArrayView(source).sliced(l.start, l.size);
            out += '\n';
        }
        if (const auto it = insertAt.constFind(i); it != insertAt.constEnd())
            for (const auto& [k, v] : sections[*it].added)
                entry(out, k, v);
    }
    for (const Section& s : sections) {
        if (s.insertAfter >= 0 || s.added.isEmpty())
            continue;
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

// ---- files --------------------------------------------------------------

namespace {

[[noreturn]] void fail(const QString& what, int err)
{
    throw StoreError(QStringLiteral("settings store: %1: %2").arg(what, QString::fromLocal8Bit(strerror(err))).toStdString());
}

[[noreturn]] void fail(const QString& what)
{
    throw StoreError(QStringLiteral("settings store: %1").arg(what).toStdString());
}

QString errorText(int err) { return QString::fromLocal8Bit(strerror(err)); }

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Reads at most kMaxFileBytes; 0, or the error (EFBIG for a longer file).
int readCapped(int fd, QByteArray& out)
{
    out.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (out.size() + n > FileSettingsStore::kMaxFileBytes) {
            out.clear();
            return EFBIG;
        }
        out.append(buf, n);
    }
}

bool writeAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

void removeStaleTemps(const QByteArray& folder)
{
    DIR* d = ::opendir(folder.constData());
    if (!d)
        return;
    while (const dirent* e = ::readdir(d)) {
        if (QByteArrayView(e->d_name).startsWith(kTempPrefix))
            ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

QByteArray copyName(const QByteArray& folder, const QByteArray& name, const QByteArray& stamp, int n)
{
    QByteArray out = folder + '/' + name + ".damaged-" + stamp;
    if (n > 0)
        out += '-' + QByteArray::number(n);
    return out;
}

// The first number after every copy made in the same second: a lower one,
// freed when old copies were dropped, would sort as older than it is.
int nextCopyNumber(const QByteArray& folder, const QByteArray& name, const QByteArray& stamp)
{
    DIR* d = ::opendir(folder.constData());
    if (!d)
        return 0;
    const QByteArray base = name + ".damaged-" + stamp;
    int next = 0;
    while (const dirent* e = ::readdir(d)) {
        const QByteArrayView entry(e->d_name);
        if (entry == base) {
            next = std::max(next, 1);
        } else if (entry.startsWith(base + '-')) {
            bool ok = false;
            const int n = entry.sliced(base.size() + 1).toInt(&ok);
            if (ok && n >= 0 && n < 1000000)
                next = std::max(next, n + 1);
        }
    }
    ::closedir(d);
    return next;
}

QByteArray timeStamp()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")).toLatin1();
}

// Keeps the bytes of a file with lines that make no sense beside it.
void keepDamagedCopy(const QByteArray& folder, const QByteArray& bytes)
{
    const QByteArray stamp = timeStamp();
    QByteArray name;
    int fd = -1;
    for (int n = nextCopyNumber(folder, kFileName, stamp), tries = 0; tries < 1000 && fd < 0; ++n, ++tries) {
        name = copyName(folder, kFileName, stamp, n);
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        fail(QStringLiteral("cannot keep a copy of the damaged file"), errno);
    Fd guard(fd);
    if (!writeAll(fd, bytes.constData(), size_t(bytes.size())) || ::fsync(fd) != 0) {
        const int err = errno;
        ::unlink(name.constData());
        fail(QStringLiteral("cannot keep a copy of the damaged file"), err);
    }
    fileio::pruneCopies(folder, kFileName, FileSettingsStore::kKeptCopies);
}

// What stands at the settings path, looked at before opening it: opening a
// pipe waits for a writer, and opening a device can do things of its own.
struct Probe {
    enum Kind { Absent, Usable, Unusable };
    Kind kind = Absent;
    bool link = false;
    QString why;
};

Probe probe(const QByteArray& path)
{
    Probe p;
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT) {
            p.kind = Probe::Unusable;
            p.why = errorText(errno);
        }
        return p;
    }
    if (S_ISLNK(st.st_mode)) {
        p.link = true;
        if (::stat(path.constData(), &st) != 0) {
            p.kind = Probe::Unusable;
            p.why = errno == ENOENT ? QStringLiteral("it is a link to a file that does not exist") : errorText(errno);
            return p;
        }
    }
    p.why = fileio::unusableWhy(st);
    p.kind = p.why.isEmpty() ? Probe::Usable : Probe::Unusable;
    return p;
}

QString tooLargeWhy()
{
    return QStringLiteral("it is larger than %1 MB").arg(FileSettingsStore::kMaxFileBytes / (1024 * 1024));
}

QString tooLongWhy()
{
    return QStringLiteral("it has more than %1 lines").arg(FileSettingsStore::kMaxLines);
}

// Opens a file the probe found usable, without waiting on whatever may have
// taken its place since, and reads it. Empty `why` when it worked.
int openAndRead(const QByteArray& path, struct stat& st, QByteArray& bytes, QString& why)
{
    Fd fd(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        why = errorText(errno);
        return -1;
    }
    if (::fstat(fd.get(), &st) != 0) {
        why = errorText(errno);
        return -1;
    }
    why = fileio::unusableWhy(st);
    if (why.isEmpty() && st.st_size > FileSettingsStore::kMaxFileBytes)
        why = tooLargeWhy();
    if (!why.isEmpty())
        return -1;
    if (const int err = readCapped(fd.get(), bytes)) {
        why = err == EFBIG ? tooLargeWhy() : errorText(err);
        return -1;
    }
    return fd.release();
}

QString unusableText(const QString& path, const QString& why)
{
    return QStringLiteral("The settings file %1 cannot be used (%2), so the default settings are in force. "
                          "When settings are next saved, it is moved aside to settings.ini.damaged-<date and time> "
                          "and a new file is written.")
        .arg(path, why);
}

QString damagedText(const QString& path)
{
    return QStringLiteral("Some lines of the settings file %1 make no sense and are ignored. When settings are next "
                          "saved, the file as it stands is kept as settings.ini.damaged-<date and time>.")
        .arg(path);
}

// The lock is a plain file of this user beside the settings file; anything
// else there (a link above all: opening it would change its target) is refused.
int openLock(const QByteArray& lockPath)
{
    const QString shown = QString::fromLocal8Bit(lockPath);
    Fd lock(::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (lock.get() < 0) {
        if (errno == ELOOP)
            fail(QStringLiteral("%1 is a link; it is not used").arg(shown));
        fail(QStringLiteral("cannot open %1").arg(shown), errno);
    }
    struct stat st;
    if (::fstat(lock.get(), &st) != 0)
        fail(QStringLiteral("cannot open %1").arg(shown), errno);
    if (const QString why = fileio::unusableWhy(st); !why.isEmpty())
        fail(QStringLiteral("%1 is not used: %2").arg(shown, why));
    if ((st.st_mode & 07777) != 0600)
        ::fchmod(lock.get(), 0600);
    return lock.release();
}

// Waits for the lock a bounded time: a program stuck while holding it must
// not stop every other one for good.
void takeLock(int fd, const QByteArray& lockPath, std::chrono::milliseconds wait)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + wait;
    auto nap = std::chrono::microseconds(500);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            fail(QStringLiteral("cannot lock %1").arg(QString::fromLocal8Bit(lockPath)), errno);
        if (Clock::now() >= deadline)
            fail(QStringLiteral("another program has held %1 for %2 ms; nothing was written")
                     .arg(QString::fromLocal8Bit(lockPath))
                     .arg(wait.count()));
        const timespec ts{0, long(std::chrono::nanoseconds(nap).count())};
        ::nanosleep(&ts, nullptr);
        nap = std::min(nap * 2, std::chrono::microseconds(20000));
    }
}

} // namespace

namespace fileio {

namespace {

void makeFolders(const QByteArray& path)
{
    struct stat st;
    if (::stat(path.constData(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            fail(QString::fromLocal8Bit(path), ENOTDIR);
        return;
    }
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0)
        makeFolders(path.first(slash));
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        fail(QString::fromLocal8Bit(path), errno);
}

} // namespace

void makePrivateFolder(const QByteArray& path)
{
    makeFolders(path);
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        fail(QString::fromLocal8Bit(path), errno);
    if (!S_ISDIR(st.st_mode))
        fail(QString::fromLocal8Bit(path), ENOTDIR);
    if (st.st_uid != ::geteuid())
        fail(QStringLiteral("%1 belongs to another user").arg(QString::fromLocal8Bit(path)));
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        fail(QString::fromLocal8Bit(path), errno);
}

void syncFolder(const QByteArray& folder)
{
    // The rename has already happened, and some file systems cannot sync a
    // folder at all, so a failure here is not reported.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QString unusableWhy(const struct stat& st)
{
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("it is a link");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("it is a folder");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("it is not a plain file");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user");
    return {};
}

QByteArray keepAside(const QByteArray& folder, const QByteArray& name)
{
    const QByteArray from = folder + '/' + name;
    const QByteArray stamp = timeStamp();
    for (int n = nextCopyNumber(folder, name, stamp), tries = 0; tries < 1000; ++n, ++tries) {
        const QByteArray to = copyName(folder, name, stamp, n);
        // Moving it, not copying: a pipe or a device has nothing to copy,
        // and a link is kept as a link.
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
            pruneCopies(folder, name, FileSettingsStore::kKeptCopies);
            syncFolder(folder);
            return to;
        }
        if (errno == EINVAL) {
            // A file system without RENAME_NOREPLACE; the lock keeps other
            // programs of ours out, so looking first is enough.
            struct stat st;
            if (::lstat(to.constData(), &st) == 0)
                continue;
            if (::rename(from.constData(), to.constData()) == 0) {
                pruneCopies(folder, name, FileSettingsStore::kKeptCopies);
                syncFolder(folder);
                return to;
            }
        }
        if (errno != EEXIST)
            fail(QStringLiteral("cannot move %1 aside").arg(QString::fromLocal8Bit(from)), errno);
    }
    fail(QStringLiteral("cannot move %1 aside").arg(QString::fromLocal8Bit(from)), EEXIST);
}

void pruneCopies(const QByteArray& folder, const QByteArray& name, int keep)
{
    DIR* d = ::opendir(folder.constData());
    if (!d)
        return;
    const QByteArray prefix = name + ".damaged-";
    // Newest first: the time in the name, then the number after it.
    struct Copy {
        QByteArray stamp;
        int n;
        QByteArray name;
    };
    QList<Copy> copies;
    while (const dirent* e = ::readdir(d)) {
        const QByteArrayView entry(e->d_name);
        if (!entry.startsWith(prefix))
            continue;
        struct stat st;
        // A folder kept aside is the user's to remove.
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            continue;
        const QByteArray rest = entry.sliced(prefix.size()).toByteArray();
        const qsizetype dash = rest.indexOf('-', 9); // after yyyyMMdd-
        bool ok = true;
        const int n = dash < 0 ? 0 : rest.mid(dash + 1).toInt(&ok);
        copies.append({dash < 0 || !ok ? rest : rest.first(dash), ok ? n : 0, entry.toByteArray()});
    }
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.n > b.n;
    });
    for (qsizetype i = keep; i < copies.size(); ++i)
        ::unlinkat(::dirfd(d), copies[i].name.constData(), 0);
    ::closedir(d);
}

} // namespace fileio

// ---- the background worker ----------------------------------------------

// One run of batches for one file, from the batch that took the lock until the
// worker finds nothing more to do and lets the lock go. Batches that join a
// run start from the text of the one before, not from the file: the lock is
// the run's, so nobody else can have written.
struct FileSettingsStore::Job {
    QByteArray temp;
    std::shared_ptr<Document> doc; // keeps the temporary file's descriptor open
};

struct FileSettingsStore::Commit {
    const FileSettingsStore* owner;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    QString pathText;
    QByteArray target, targetFolder;
    Fd lock;
    std::function<void()> beforeCommit;

    std::mutex m;
    std::condition_variable cv;
    std::deque<Job> queue;
    std::shared_ptr<Document> latest; // the newest batch handed over
    bool joining = false; // a batch is being made on top of `latest`: do not stop yet
    bool done = false;    // the lock is let go; nothing more may join
    // What the worker did, read by the owner once `done`.
    std::shared_ptr<Document> landed;
    struct stat landedSt {};
    bool lastFailed = false;
    int replaces = 0;
    QStringList failures;
    std::thread worker;

    ~Commit()
    {
        if (worker.joinable())
            worker.join();
    }

    void run(const std::weak_ptr<Commit>& self);
    void commitOne(const Job& job);
};

// Makes a batch's temporary file durable and puts it in place: 0, or the
// error, with the temporary file gone.
int FileSettingsStore::land(const Job& job, const QByteArray& target, const std::function<void()>& before)
{
    if (before)
        before();
    if (::fsync(job.doc->fd) == 0 && ::rename(job.temp.constData(), target.constData()) == 0)
        return 0;
    const int err = errno;
    ::unlink(job.temp.constData());
    return err;
}

void FileSettingsStore::Commit::commitOne(const Job& job)
{
    if (const int err = land(job, target, beforeCommit)) {
        const std::lock_guard<std::mutex> g(m);
        failures.append(QStringLiteral("The settings could not be saved: cannot write %1: %2")
                            .arg(QString::fromLocal8Bit(target), errorText(err)));
        lastFailed = true;
        return;
    }
    struct stat st {};
    const bool known = ::fstat(job.doc->fd, &st) == 0;
    const std::lock_guard<std::mutex> g(m);
    ++replaces;
    lastFailed = false;
    landed = known ? job.doc : nullptr;
    landedSt = st;
}

void FileSettingsStore::Commit::run(const std::weak_ptr<Commit>& self)
{
    ::pthread_setname_np(::pthread_self(), "korrin-save");
    bool renamed = false;
    for (;;) {
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return !queue.empty() || !joining; });
        if (queue.empty()) {
            if (renamed) {
                // Synced before the lock goes, so that what the next writer
                // reads is also what survives a power cut.
                g.unlock();
                fileio::syncFolder(targetFolder);
                renamed = false;
                continue;
            }
            done = true;
            lock.reset();
            break;
        }
        const Job job = std::move(queue.front());
        queue.pop_front();
        // A newer batch holds this one's writes as well: only it need land.
        const bool superseded = !queue.empty();
        g.unlock();
        if (superseded) {
            ::unlink(job.temp.constData());
            continue;
        }
        commitOne(job);
        renamed = true;
    }
    cv.notify_all();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // The owner takes the outcome in on its own thread, soon, so that a
        // failure is told without waiting for the next read.
        QMetaObject::invokeMethod(
            app,
            [self] {
                if (const auto c = self.lock())
                    c->owner->settle();
            },
            Qt::QueuedConnection);
    }
}

// Writes a batch's text to a new temporary file beside where it will go,
// without syncing it yet. The document that comes back is the text's, pending.
FileSettingsStore::Job FileSettingsStore::writeBeside(const QByteArray& targetFolder, const QByteArray& target,
                                                      const QByteArray& text)
{
    if (text.size() > kMaxFileBytes || text.count('\n') > kMaxLines)
        fail(QStringLiteral("the file would grow past what is read back; nothing was written"));
    QByteArray temp = targetFolder + '/' + kTempPrefix + "XXXXXX";
    Fd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0)
        fail(QStringLiteral("cannot create a file in %1").arg(QString::fromLocal8Bit(targetFolder)), errno);
    if (::fchmod(out.get(), 0600) != 0 || !writeAll(out.get(), text.constData(), size_t(text.size()))) {
        const int err = errno;
        ::unlink(temp.constData());
        fail(QStringLiteral("cannot write %1").arg(QString::fromLocal8Bit(target)), err);
    }
    auto doc = std::make_shared<Document>();
    doc->parse(text);
    doc->pending = true;
    doc->fd = out.release();
    return Job{temp, doc};
}

// ---- the store ----------------------------------------------------------

FileSettingsStore::FileSettingsStore(const QString& baseFolder) : base_(baseFolder)
{
    if (base_.isEmpty()) {
        const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
        base_ = QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.config");
    }
}

FileSettingsStore::~FileSettingsStore()
{
    // Whoever would be told may be gone by now: what failed goes to standard
    // error instead.
    joinWorker();
    if (commit_) {
        for (const QString& f : commit_->failures)
            std::fprintf(stderr, "%s\n", qPrintable(f));
        commit_.reset();
    }
}

void FileSettingsStore::setBackgroundCommit(bool on)
{
    if (!on)
        flush();
    background_ = on;
}

void FileSettingsStore::joinWorker() const
{
    if (!commit_)
        return;
    {
        std::unique_lock<std::mutex> g(commit_->m);
        commit_->cv.wait(g, [&] { return commit_->done; });
    }
    if (commit_->worker.joinable())
        commit_->worker.join();
}

void FileSettingsStore::flush()
{
    joinWorker();
    settle();
}

void FileSettingsStore::settle() const
{
    if (!commit_)
        return;
    {
        const std::lock_guard<std::mutex> g(commit_->m);
        if (!commit_->done)
            return;
    }
    if (commit_->worker.joinable())
        commit_->worker.join();
    const std::shared_ptr<Commit> c = std::move(commit_);
    commit_.reset();
    replaces_ += c->replaces;
    if (const auto it = cache_.find(c->pathText); it != cache_.end() && *it == c->latest) {
        // What this instance last wrote is what the next read finds, unless
        // someone writes in between; the held inode tells.
        if (!c->lastFailed && c->landed == c->latest) {
            (*it)->st = c->landedSt;
            (*it)->pending = false;
        } else {
            cache_.erase(it);
        }
    }
    for (const QString& f : c->failures)
        tell_.always(f);
}

QString FileSettingsStore::filePath(const QString& app) const
{
    const QString name = app.toLower();
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') || name.contains(QChar(0)))
        return {};
    return base_ + u'/' + name + u'/' + QString::fromLatin1(kFileName);
}

std::shared_ptr<const FileSettingsStore::Document> FileSettingsStore::load(const QString& path) const
{
    settle();
    // While the worker holds the lock, what was handed to it is the file.
    if (const auto it = cache_.constFind(path); it != cache_.constEnd() && (*it)->pending)
        return *it;
    const QByteArray p = QFile::encodeName(path);
    const Probe pr = probe(p);
    if (pr.kind != Probe::Usable) {
        cache_.remove(path);
        if (pr.kind == Probe::Unusable)
            tell_(unusableText(path, pr.why));
        return nullptr;
    }
    struct stat st;
    if (::stat(p.constData(), &st) == 0)
        if (const auto it = cache_.constFind(path); it != cache_.constEnd() && sameFile((*it)->st, st))
            return *it;
    QByteArray bytes;
    QString why;
    Fd fd(openAndRead(p, st, bytes, why));
    if (fd.get() < 0) {
        cache_.remove(path);
        tell_(unusableText(path, why));
        return nullptr;
    }
    auto doc = std::make_shared<Document>();
    doc->parse(bytes);
    doc->st = st;
    doc->fd = fd.release();
    cache_.insert(path, doc);
    if (doc->tooLong)
        tell_(unusableText(path, tooLongWhy()));
    else if (doc->damaged)
        tell_(damagedText(path));
    return doc;
}

QString FileSettingsStore::read(const QString& app, const QString& section, const QString& key,
                                const QString& def) const
{
    const QString path = filePath(app);
    if (path.isEmpty())
        return def;
    const auto doc = load(path);
    if (!doc)
        return def;
    const QString* v = doc->find(section, key);
    return v ? *v : def;
}

void FileSettingsStore::writeBatch(const QString& app, const QList<Write>& writes)
{
    if (writes.isEmpty())
        return;
    const QString pathText = filePath(app);
    if (pathText.isEmpty())
        throw StoreError("settings store: not a usable application name");
    settle();

    // A run of this instance still holds the lock for this file: the batch
    // joins it, on top of the run's newest text.
    std::shared_ptr<Commit> run;
    // A run joined for ever would keep other programs out for ever.
    if (commit_ && commit_->pathText == pathText
        && std::chrono::steady_clock::now() - commit_->started < std::chrono::milliseconds(500)) {
        const std::lock_guard<std::mutex> g(commit_->m);
        if (!commit_->done) {
            commit_->joining = true;
            run = commit_;
        }
    }
    if (run) {
        struct Unjoin {
            Commit& c;
            ~Unjoin()
            {
                {
                    const std::lock_guard<std::mutex> g(c.m);
                    c.joining = false;
                }
                c.cv.notify_all();
            }
        } unjoin{*run};
        auto doc = std::make_unique<Document>();
        doc->parse(run->latest->source);
        for (const Write& w : writes)
            doc->set(w.section, w.key, w.value);
        const QByteArray text = doc->serialize();
        doc.reset();
        Job job = writeBeside(run->targetFolder, run->target, text);
        const std::lock_guard<std::mutex> g(run->m);
        run->latest = job.doc;
        run->queue.push_back(std::move(job));
        cache_.insert(pathText, run->latest);
        return;
    }
    flush(); // another file's run: one at a time

    const QByteArray path = QFile::encodeName(pathText);
    const QByteArray folder = path.first(path.lastIndexOf('/'));
    fileio::makePrivateFolder(folder);

    const QByteArray lockPath = folder + '/' + kLockName;
    Fd lock(openLock(lockPath));
    takeLock(lock.get(), lockPath, lockWait_);

    removeStaleTemps(folder);

    // Read again under the lock: another program may have written since. The
    // cached copy goes first, so that at most one document is held at a time.
    cache_.remove(pathText);
    auto doc = std::make_unique<Document>();
    QByteArray target = path; // where the new text goes: a link's target, if usable
    const Probe pr = probe(path);
    QString why = pr.why;
    if (pr.kind == Probe::Usable) {
        QByteArray bytes;
        struct stat st;
        Fd in(openAndRead(path, st, bytes, why));
        if (in.get() >= 0) {
            doc->parse(bytes);
            if (doc->tooLong)
                why = tooLongWhy();
        }
        if (why.isEmpty() && pr.link) {
            char* real = ::realpath(path.constData(), nullptr);
            if (real)
                target = real;
            else
                why = errorText(errno);
            std::free(real);
        }
        if (why.isEmpty() && doc->damaged) {
            tell_(damagedText(pathText));
            keepDamagedCopy(folder, bytes);
        }
    }
    if (!why.isEmpty()) {
        tell_(unusableText(pathText, why));
        doc = std::make_unique<Document>();
        target = path;
        fileio::keepAside(folder, kFileName);
    }

    for (const Write& w : writes)
        doc->set(w.section, w.key, w.value);
    const QByteArray text = doc->serialize();
    doc.reset();

    const QByteArray targetFolder = target.first(target.lastIndexOf('/'));
    Job job = writeBeside(targetFolder, target, text);

    if (background_) {
        auto c = std::make_shared<Commit>();
        c->owner = this;
        c->pathText = pathText;
        c->target = target;
        c->targetFolder = targetFolder;
        c->lock.reset(lock.release());
        c->beforeCommit = beforeCommit_;
        c->latest = job.doc;
        c->queue.push_back(std::move(job));
        try {
            c->worker = std::thread([c = c.get(), self = std::weak_ptr<Commit>(c)] { c->run(self); });
            cache_.insert(pathText, c->latest);
            commit_ = c;
            return;
        } catch (const std::system_error&) {
            // No thread to be had: the batch lands here and now instead.
            job = std::move(c->queue.front());
            lock.reset(c->lock.release());
        }
    }

    if (const int err = land(job, target, beforeCommit_))
        fail(QStringLiteral("cannot write %1").arg(QString::fromLocal8Bit(target)), err);
    fileio::syncFolder(targetFolder);
    ++replaces_;

    // What was just written is what the next read finds, unless someone
    // writes in between; the held inode tells.
    if (::fstat(job.doc->fd, &job.doc->st) == 0) {
        job.doc->pending = false;
        cache_.insert(pathText, job.doc);
    }
}

namespace fileio {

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
