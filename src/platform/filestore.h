#pragma once
#include "settingsstore.h"

#include <QHash>
#include <QString>
#include <memory>

namespace korrin {

// The settings store on disk: one INI file per application and user,
// <base>/<application in lower case>/settings.ini, where <base> is
// ${XDG_CONFIG_HOME:-$HOME/.config} unless a folder is given.
//
// The file stays hand-editable: comments, blank lines and lines nobody wrote to
// are kept byte for byte. A byte that is not UTF-8 reaches a QString as a lone
// low surrogate U+DC80..U+DCFF and is written back as \xHH.
//
// Each batch takes a lock, re-reads the file and replaces it with one rename, so
// concurrent programs keep each other's writes and a crash leaves either the old
// or the new file. A file with lines that make no sense is copied to
// settings.ini.damaged-<time> before it is first replaced. One thread per instance.
class FileSettingsStore : public SettingsStore {
public:
    explicit FileSettingsStore(const QString& baseFolder = QString());
    ~FileSettingsStore() override;

    QString read(const QString& app, const QString& section, const QString& key,
                 const QString& def) const override;
    // Throws StoreError when the file cannot be replaced; the previous file is
    // then left as it was.
    void writeBatch(const QString& app, const QList<Write>& writes) override;

    QString baseFolder() const { return base_; }
    // Empty for an application name that cannot be a folder name.
    QString filePath(const QString& app) const;
    // How many times this instance has replaced a settings file.
    int replaces() const { return replaces_; }

private:
    struct Document;
    std::shared_ptr<const Document> load(const QString& path) const;

    QString base_;
    int replaces_ = 0;
    mutable QHash<QString, std::shared_ptr<const Document>> cache_;
};

// Small file helpers shared by the stores of this folder.
namespace fileio {
// Creates the folder and any missing parents with mode 0700; existing folders
// are left as they are. Throws StoreError.
void makePrivateFolder(const QByteArray& path);
// Makes a rename or link in the folder durable; best effort.
void syncFolder(const QByteArray& path);
// Text as the store keeps it, and back: UTF-8, except that a character that
// stands for a byte that was not UTF-8 in the file is that byte again.
QByteArray textBytes(QStringView text);
QString bytesText(QByteArrayView bytes);
} // namespace fileio

} // namespace korrin
