/*
 * Registers and looks up the program's file types on desktops that follow the XDG conventions.
 * Lookup runs extension to MIME type through globs2 in the data folders, MIME type to default
 * desktop entry through the mimeapps.list files, and desktop entry to the program in its Exec
 * line. Registration writes a MIME package, an icon and a hidden desktop entry under the user's
 * data folder, makes that entry the default in the user's mimeapps.list, and rebuilds the MIME
 * cache. registerMissingFileTypes registers only the extensions for which lookup finds no program.
 */
#include "core/filetypes.h"
#include "core/debuglog.h"
#include "core/settingsglobals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <map>

namespace sirmon {

namespace {

// An unset, empty or relative variable falls back to home plus the suffix; e.g. XDG_DATA_HOME=data
// gives <home>/.local/share.
QString envPath(const char *name, const QString &fallbackBelowHome)
{
    const QString v = qEnvironmentVariable(name);
    if (!v.isEmpty() && QDir::isAbsolutePath(v))
        return QDir::cleanPath(v);
    return QDir::homePath() + fallbackBelowHome;
}

QString dataHome() { return envPath("XDG_DATA_HOME", QStringLiteral("/.local/share")); }
QString configHome() { return envPath("XDG_CONFIG_HOME", QStringLiteral("/.config")); }

// Splits a colon list, dropping empty and relative entries; an empty variable uses the fallback,
// e.g. an unset XDG_CONFIG_DIRS gives just /etc/xdg.
QStringList pathList(const char *name, const QString &fallback)
{
    QStringList out;
    QString v = qEnvironmentVariable(name);
    if (v.isEmpty())
        v = fallback;
    for (const QString &p : v.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(p))
            out << QDir::cleanPath(p);
    return out;
}

// Data folders, the user's first.
QStringList dataDirs()
{
    return QStringList{dataHome()} + pathList("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
}

// For ext vpd these give application/x-vpdfile and vpdfile.desktop.
QString mimeTypeName(const QString &ext) { return QStringLiteral("application/x-") + ext + QStringLiteral("file"); }
QString desktopId(const QString &ext) { return ext + QStringLiteral("file.desktop"); }

using Group = std::map<QString, QString>;
using KeyFile = std::map<QString, Group>;

// Desktop entries and mimeapps.list: UTF-8, case-sensitive, '#' comments.
KeyFile readKeyFile(const QString &path)
{
    KeyFile out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    QString group;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines before the first group header, and lines with no key before '=', are skipped.
        if (eq <= 0 || group.isEmpty())
            continue;
        Group &g = out[group];
        // try_emplace keeps the first value of a key repeated within a group.
        g.try_emplace(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return out;
}

QString lookup(const KeyFile &kf, const QString &group, const QString &key)
{
    const auto g = kf.find(group);
    if (g == kf.end())
        return {};
    const auto k = g->second.find(key);
    return k == g->second.end() ? QString() : k->second;
}

// The string escapes of a desktop entry value.
QString unescapeValue(const QString &v)
{
    QString out;
    for (qsizetype i = 0; i < v.size(); ++i) {
        // A lone backslash at the end of the value is kept as it is.
        if (v[i] != QLatin1Char('\\') || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const QChar c = v[++i];
        switch (c.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        default: out += c; break;   // "\\" and anything else
        }
    }
    return out;
}

// MIME type of `*.ext` from the shared MIME databases, the user's first.
QString mimeTypeForExtension(const QString &ext)
{
    const QString glob = QStringLiteral("*.") + ext.toLower();
    for (const QString &dir : dataDirs()) {
        QFile f(dir + QStringLiteral("/mime/globs2"));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // Within a file the highest-weight matching line wins; the first folder with any match
        // ends the search, so the user's database overrides the system's.
        int bestWeight = -1;
        QString best;
        for (const QByteArray &raw : f.readAll().split('\n')) {
            // Lines read as weight:type:pattern; e.g. 50:text/plain:*.txt matches ext TXT, since
            // both sides are lowercased.
            const QList<QByteArray> parts = raw.trimmed().split(':');
            if (raw.startsWith('#') || parts.size() < 3)
                continue;
            const int weight = parts[0].toInt();
            if (QString::fromUtf8(parts[2]).toLower() == glob && weight > bestWeight) {
                bestWeight = weight;
                best = QString::fromUtf8(parts[1]);
            }
        }
        if (!best.isEmpty())
            return best;
    }
    return {};
}

QString defaultDesktopId(const QString &mimeType)
{
    // Search order: the user's config list, then the system config folders, then the applications
    // folder of each data folder; the first usable id wins.
    QStringList lists{configHome() + QStringLiteral("/mimeapps.list")};
    for (const QString &d : pathList("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")))
        lists << d + QStringLiteral("/mimeapps.list");
    for (const QString &d : dataDirs())
        lists << d + QStringLiteral("/applications/mimeapps.list");
    for (const QString &path : lists) {
        const QString ids = lookup(readKeyFile(path), QStringLiteral("Default Applications"), mimeType);
        // Ids holding a slash or '..' are skipped, since desktopEntryPath joins the id directly
        // onto a folder.
        for (const QString &id : ids.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!id.contains(QLatin1Char('/')) && !id.contains(QStringLiteral("..")))
                return id.trimmed();
    }
    return {};
}

QString desktopEntryPath(const QString &id)
{
    // The first data folder that holds a regular file of that name wins.
    for (const QString &dir : dataDirs()) {
        const QString path = dir + QStringLiteral("/applications/") + id;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

bool writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    // Creates missing parent folders; QSaveFile writes to a temporary file and commit replaces the
    // target only on success, so a failed write leaves the old file.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(bytes);
    return f.commit();
}

QString xmlEscaped(const QString &s) { return s.toHtmlEscaped(); }

// The program's icon: an ECG trace on the recorder's blue.
QByteArray iconSvg()
{
    return QByteArrayLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">\n"
        "<rect x=\"2\" y=\"2\" width=\"60\" height=\"60\" rx=\"10\" fill=\"#1d4fa3\"/>\n"
        "<polyline points=\"6,36 20,36 25,30 29,36 33,36 37,12 41,50 45,36 50,36 53,31 57,36 60,36\" "
        "fill=\"none\" stroke=\"#ffffff\" stroke-width=\"3\" stroke-linejoin=\"round\"/>\n"
        "</svg>\n");
}

// Sets [Default Applications] mimeType=id in mimeapps.list, keeping every other line.
bool setDefaultApplication(const QString &mimeType, const QString &id)
{
    const QString path = configHome() + QStringLiteral("/mimeapps.list");
    QStringList lines;
    QFile f(path);
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            return false;
        lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        f.close();
        // Trailing empty lines are dropped so repeated rewrites do not pile up blank lines; a
        // single newline is appended on write.
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
    }
    const QString header = QStringLiteral("[Default Applications]");
    // e.g. application/x-vpdfile=vpdfile.desktop;
    const QString entry = mimeType + QLatin1Char('=') + id + QLatin1Char(';');
    // The header must match a whole line exactly.
    qsizetype group = lines.indexOf(header);
    if (group < 0) {
        lines << header << entry;
    } else {
        qsizetype i = group + 1;
        bool replaced = false;
        // Scans only up to the next group header; an existing key is replaced in place, otherwise
        // the entry goes first in the group.
        for (; i < lines.size() && !lines[i].trimmed().startsWith(QLatin1Char('[')); ++i) {
            if (lines[i].section(QLatin1Char('='), 0, 0).trimmed() == mimeType) {
                lines[i] = entry;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            lines.insert(group + 1, entry);
    }
    return writeFileAtomically(path, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

bool registerFileType(const QString &ext, const QString &programPath, const QString &prefix,
                      const QString &description)
{
    // VistaMode turns registration into a no-op reported as success.
    if (VistaMode)
        return true;
    // A newline in the path would split the Exec line and start new keys in the desktop entry, so
    // such paths are refused.
    if (programPath.contains(QLatin1Char('\n')) || programPath.contains(QLatin1Char('\r')))
        return false;
    const QString mime = mimeTypeName(ext);
    const QString base = dataHome();

    // The description and the extension are escaped for XML.
    const QString xml = QStringLiteral(
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                            "  <mime-type type=\"%1\">\n"
                            "    <comment>%2</comment>\n"
                            "    <glob pattern=\"*.%3\"/>\n"
                            "  </mime-type>\n"
                            "</mime-info>\n")
                            .arg(mime, xmlEscaped(description), xmlEscaped(ext));
    const QString icon = base + QStringLiteral("/icons/hicolor/scalable/apps/sirmon.svg");
    // Exec's argument is the prefix followed by %f, e.g. DUMP=%f for the archive type; NoDisplay
    // keeps the entry out of application menus.
    const QString desktop = QStringLiteral(
                                "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=Vistu\n"
                                "Comment=%1\n"
                                "Exec=%2\n"
                                "Icon=%3\n"
                                "MimeType=%4;\n"
                                "NoDisplay=true\n"
                                "Terminal=false\n")
                                .arg(description, desktopExecLine(programPath, prefix + QStringLiteral("%f")),
                                     icon, mime);
    // The steps run in order and stop at the first failure; the MIME cache is rebuilt only when
    // all four have succeeded.
    bool ok = writeFileAtomically(base + QStringLiteral("/mime/packages/x-") + ext + QStringLiteral("file.xml"),
                                  xml.toUtf8());
    ok = ok && writeFileAtomically(icon, iconSvg());
    ok = ok && writeFileAtomically(base + QStringLiteral("/applications/") + desktopId(ext), desktop.toUtf8());
    ok = ok && setDefaultApplication(mime, desktopId(ext));
    if (ok) {
        // update-mime-database rebuilds the user's MIME cache, including the globs2 that
        // mimeTypeForExtension reads; a tool that cannot start or a non-zero exit counts as
        // failure.
        const int rc = QProcess::execute(QStringLiteral("update-mime-database"),
                                         {base + QStringLiteral("/mime")});
        if (rc != 0) {
            writeDebugLog(QStringLiteral("update-mime-database failed: %1").arg(rc));
            ok = false;
        }
    }
    if (!ok)
        writeDebugLog(QStringLiteral("file type %1 not registered").arg(ext));
    return ok;
}

} // namespace

// Builds the quoted Exec value; e.g. /opt/a$b with argument DUMP=%f gives "/opt/a\\$b" DUMP=%f.
QString desktopExecLine(const QString &programPath, const QString &argument)
{
    // Inside the quotes '"', '`', '$' and '\' take a backslash; a literal '%'
    // is doubled; then the backslashes are doubled again as the value escape.
    QString quoted;
    for (const QChar c : programPath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QLatin1Char('"') + quoted + QStringLiteral("\" ") + argument;
}

// Undoes desktopExecLine for the program word: the value escapes are removed, then inside quotes
// each backslash takes the next character literally and %% becomes %. An unquoted Exec yields the
// text up to the first space, e.g. /usr/bin/x %f gives /usr/bin/x.
QString desktopExecProgram(const QString &exec)
{
    const QString v = unescapeValue(exec).trimmed();
    QString out;
    if (v.startsWith(QLatin1Char('"'))) {
        for (qsizetype i = 1; i < v.size(); ++i) {
            const QChar c = v[i];
            if (c == QLatin1Char('"'))
                return out.replace(QStringLiteral("%%"), QStringLiteral("%"));
            if (c == QLatin1Char('\\') && i + 1 < v.size())
                out += v[++i];
            else
                out += c;
        }
        return {};   // no closing quote
    }
    out = v.section(QLatin1Char(' '), 0, 0);
    return out.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

// Empty at any broken link (no MIME type for ext, no default id, no entry file); otherwise the
// program named by the entry's Exec.
QString getFileTypeCommand(const QString &ext)
{
    const QString mime = mimeTypeForExtension(ext);
    if (mime.isEmpty())
        return {};
    const QString id = defaultDesktopId(mime);
    if (id.isEmpty())
        return {};
    const QString path = desktopEntryPath(id);
    if (path.isEmpty())
        return {};
    return desktopExecProgram(lookup(readKeyFile(path), QStringLiteral("Desktop Entry"), QStringLiteral("Exec")));
}

// Archive type; its Exec argument is prefixed DUMP=.
bool registerDumpFileType(const QString &ext, const QString &programPath)
{
    return registerFileType(ext, programPath, QStringLiteral("DUMP="), QStringLiteral("Vistu archive"));
}

bool registerGsmFileType(const QString &ext, const QString &programPath)
{
    return registerFileType(ext, programPath, QStringLiteral("DGSM="), QStringLiteral("Vistu recording"));
}

void registerMissingFileTypes(const QString &programPath)
{
    // Each type is registered only when no program is found for it, so an extension already bound
    // to any program is left as it is.
    if (getFileTypeCommand(QStringLiteral("vpd")).isEmpty())
        registerDumpFileType(QStringLiteral("vpd"), programPath);
    if (getFileTypeCommand(QStringLiteral("vsg")).isEmpty())
        registerGsmFileType(QStringLiteral("vsg"), programPath);
}

} // namespace sirmon
