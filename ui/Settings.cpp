// SPDX-License-Identifier: GPL-3.0-or-later
#include "Settings.h"

#include "platform/SettingsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>

#include <cfenv>
#include <cmath>
#include <limits>

namespace obscurion {

namespace {
// Keeps the program's settings as text and converts them to typed values and back. The typed
// readers and writers all end in the read and save that take a section and a key, which work on a
// QSettings object or, while m_settings is null, on the map m_memory. Once a store has fallen back
// to memory it stays there. Saving examines the file again first, reading does not. Numbers are
// parsed by numberFromText, with integerFromText adding the rounding and the range, and
// SettingsByteTotal builds its running sum on total and saveTotal.
QString sectionName(const SettingKey &key)
{
    return QString::fromLatin1(key.section);
}

QString keyName(const SettingKey &key)
{
    return QString::fromLatin1(key.key);
}

// A check box state, stored as "0" or "1".
bool readCheck(const SettingsStore &store, const SettingKey &key, bool ticked)
{
    // The value is rounded before the range is checked: "0.5" becomes 0 and reads as unticked,
    // while "1.5" becomes 2 and gives the default.
    const auto value = integerFromText(store.read(key, ticked ? "1" : "0"), 0, 1);
    return value ? *value == 1 : ticked;
}

QString checkText(bool ticked)
{
    return ticked ? QStringLiteral("1") : QStringLiteral("0");
}

// The limits of Int are the accepted range, so the cast cannot change the value: with int16_t a
// stored 40000 gives the fallback instead of a wrapped number.
template<typename Int>
Int readInteger(const SettingsStore &store, const SettingKey &key, Int fallback)
{
    const auto value =
        integerFromText(store.read(key, QString::number(fallback)), std::numeric_limits<Int>::min(),
                        std::numeric_limits<Int>::max());
    return value ? static_cast<Int>(*value) : fallback;
}

// Text that is no number gives 0, and so does a magnitude beyond the float range, whose conversion
// from double would be undefined.
float readTwips(const SettingsStore &store, const SettingKey &key)
{
    const auto value = numberFromText(store.read(key, QStringLiteral("0")));
    if (!value || std::fabs(*value) > std::numeric_limits<float>::max())
        return 0.0f;
    return static_cast<float>(*value);
}

// Type mismatch: the number a conversion of text that is no number fails with.
constexpr int TypeMismatch = 13;

// The defaults describe a usable file, so returning {} accepts it. An unusable verdict with an
// empty warning makes warnUnused stay silent.
struct FileVerdict
{
    bool usable = true;
    /// Why not, for the user; empty when the file's owner asked for it (a link to
    /// /dev/null).
    QString warning;
};

/// Whether the settings file may be read and written; a file that is not there yet may.
FileVerdict examineSettingsFile(const QString &path)
{
    const QFileInfo info(path);
    // QFileInfo looks through the link for exists(), isFile() and size(), so the target is what
    // gets judged, also for the size limit below. A link whose target is missing is refused,
    // although a plain path with no file yet is accepted.
    if (info.isSymbolicLink()) {
        if (!info.exists() || !info.isFile())
            return {false, {}};
    } else if (info.exists() && !info.isFile()) {
        return {false, QStringLiteral("it is not a regular file")};
    }
    // A file of exactly MaxFileSize, 1048576 bytes, still passes.
    if (info.exists() && info.size() > SettingsStore::MaxFileSize)
        return {false,
                QStringLiteral("it is larger than %1 bytes").arg(SettingsStore::MaxFileSize)};
    return {};
}

void warnUnused(const QString &path, const QString &why)
{
    if (!why.isEmpty())
        qWarning("The settings file %s is neither read nor written, as %s; the settings of "
                 "this run are not kept.",
                 qPrintable(QDir::toNativeSeparators(path)), qPrintable(why));
}

// This is the form in which QSettings::allKeys() names a key inside a group, so fileStillUsable
// can copy those names into m_memory unchanged.
QString memoryKey(const QString &section, const QString &key)
{
    return section + QLatin1Char('/') + key;
}
} // namespace

std::optional<double> numberFromText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    // The C form comes first because the numbers are saved in it: "12.5" has to read the same
    // under a locale where the point groups digits. "12,5" fails here and is left to the system's
    // locale.
    double value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::system().toDouble(trimmed, &ok);
    // The conversion also accepts texts such as "inf" and "nan", which no caller could round or
    // add up.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int64_t> integerFromText(const QString &text, int64_t minimum, int64_t maximum)
{
    const auto number = numberFromText(text);
    if (!number)
        return std::nullopt;
    // The bounds apply to the rounded number: with a maximum of 32767, "32767.4" is accepted, but
    // "32767.5" rounds to 32768 and gives nothing.
    const double rounded = roundHalfEven(*number);
    if (rounded < double(minimum) || rounded > double(maximum))
        return std::nullopt;
    return static_cast<int64_t>(rounded);
}

// nearbyint obeys the current rounding mode, so the mode is set for this one call and then put
// back for the rest of the thread. 2.5 gives 2 and 3.5 gives 4.
double roundHalfEven(double value)
{
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(previous);
    return rounded;
}

QString localeNumber(double value, int decimals, const QLocale &locale)
{
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = plain.toString(value, 'f', decimals);
    const QString point = plain.decimalPoint();
    // Zeros are removed only behind a decimal point, otherwise 100 would shrink to 1. With two
    // decimals, 12.50 becomes 12.5, and 3.00 loses its zeros and then the point as well.
    if (decimals > 0 && text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

SettingsStore::SettingsStore()
{
    const QString organization = QString::fromLatin1(Organization);
    const QString application = QString::fromLatin1(Application);
    // When the platform names a file, it goes through the same checks as a file chosen by the
    // caller. Otherwise m_file stays empty, which tells fileStillUsable that there is no file to
    // examine.
    if (const std::optional<QString> file = nativeSettingsFile(organization, application))
        useFile(*file);
    else
        m_settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                 organization, application);
}

SettingsStore::SettingsStore(const QString &iniFile)
{
    useFile(iniFile);
}

void SettingsStore::useFile(const QString &path)
{
    // Kept even if the file is refused, so that location() can still name it. A refusal leaves
    // m_settings null, and the store then works in memory.
    m_file = path;
    const FileVerdict verdict = examineSettingsFile(path);
    if (!verdict.usable) {
        warnUnused(path, verdict.warning);
        return;
    }
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

bool SettingsStore::fileStillUsable()
{
    // Returning here without another look keeps the store in memory for good and limits the
    // warning to one per store.
    if (!m_settings)
        return false;
    if (m_file.isEmpty())
        return true;
    const FileVerdict verdict = examineSettingsFile(m_file);
    if (verdict.usable)
        return true;
    warnUnused(m_file, verdict.warning);
    // Copied before the reset, so that values read or saved earlier in this run remain available
    // from memory.
    for (const QString &key : m_settings->allKeys())
        m_memory.insert(key, m_settings->value(key).toString());
    m_settings.reset(); // holds nothing unwritten, so it writes nothing as it goes
    return false;
}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::read(const QString &section, const QString &key,
                            const QString &defaultText) const
{
    if (!m_settings)
        return m_memory.value(memoryKey(section, key), defaultText);
    // The group is part of the QSettings object's state, so each beginGroup needs its endGroup;
    // otherwise the next key would land in a nested group.
    m_settings->beginGroup(section);
    const QVariant value = m_settings->value(key);
    m_settings->endGroup();
    // Only an absent key gives the default. A key stored with empty text is valid and comes back
    // empty.
    if (!value.isValid())
        return defaultText;
    return value.toString();
}

void SettingsStore::save(const QString &section, const QString &key, const QString &text)
{
    // The check comes before any change to m_settings. If it fails, the new text goes on top of
    // the values just copied to memory, and later reads find it there.
    if (!fileStillUsable()) {
        m_memory.insert(memoryKey(section, key), text);
        return;
    }
    m_settings->beginGroup(section);
    m_settings->setValue(key, text);
    m_settings->endGroup();
    // Written at once, so a value survives even an end without the normal close.
    m_settings->sync();
}

QString SettingsStore::read(const SettingKey &key, const QString &defaultText) const
{
    return read(sectionName(key), keyName(key), defaultText);
}

// Goes through the virtual overload, so a derived class that overrides that one sees these writes
// too.
void SettingsStore::save(const SettingKey &key, const QString &text)
{
    save(sectionName(key), keyName(key), text);
}

QString SettingsStore::location() const
{
    return m_settings ? m_settings->fileName() : m_file;
}

QString SettingsStore::dateText(const QDate &date)
{
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

QString SettingsStore::date(const QDate &today) const
{
    return read(Setting::Date, dateText(today));
}

void SettingsStore::saveDate(const QDate &today)
{
    save(Setting::Date, dateText(today));
}

QString SettingsStore::filename() const
{
    return read(Setting::Filename, QString());
}

void SettingsStore::saveFilename(const QString &text)
{
    save(Setting::Filename, text);
}

bool SettingsStore::mask() const
{
    return readCheck(*this, Setting::Mask, false);
}

void SettingsStore::saveMask(bool ticked)
{
    save(Setting::Mask, checkText(ticked));
}

bool SettingsStore::beep() const
{
    return readCheck(*this, Setting::Beep, true);
}

void SettingsStore::saveBeep(bool ticked)
{
    save(Setting::Beep, checkText(ticked));
}

int32_t SettingsStore::frequency() const
{
    return readInteger<int32_t>(*this, Setting::Frequency, 1000);
}

void SettingsStore::saveFrequency(int32_t hertz)
{
    save(Setting::Frequency, QString::number(hertz));
}

int32_t SettingsStore::duration() const
{
    return readInteger<int32_t>(*this, Setting::Duration, 1000);
}

void SettingsStore::saveDuration(int32_t milliseconds)
{
    save(Setting::Duration, QString::number(milliseconds));
}

bool SettingsStore::boost() const
{
    return readCheck(*this, Setting::Boost, false);
}

void SettingsStore::saveBoost(bool ticked)
{
    save(Setting::Boost, checkText(ticked));
}

// An absent total counts as 0, but text that is no number is passed on as nothing, not as a
// default, so that SettingsByteTotal::add can refuse instead of starting again from 0.
std::optional<double> SettingsStore::total() const
{
    return numberFromText(read(Setting::Total, QStringLiteral("0")));
}

void SettingsStore::saveTotal(double bytes)
{
    // 17 significant digits are enough to read back exactly the same double, so repeated loading
    // and saving does not make the sum drift.
    save(Setting::Total, QString::number(bytes, 'g', 17));
}

float SettingsStore::top() const
{
    return readTwips(*this, Setting::Top);
}

void SettingsStore::saveTop(float twips)
{
    // Seven significant digits: 12345.678 is stored as 12345.68.
    save(Setting::Top, QString::number(twips, 'g', 7));
}

float SettingsStore::left() const
{
    return readTwips(*this, Setting::Left);
}

void SettingsStore::saveLeft(float twips)
{
    save(Setting::Left, QString::number(twips, 'g', 7));
}

bool SettingsStore::autoTransEnabled() const
{
    const QString text = read(Setting::AutoTransEnabled, QStringLiteral("True")).trimmed();
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    // A number reads as a flag the usual way: 0 is False, anything else True.
    if (const auto number = numberFromText(text))
        return *number != 0.0;
    // Text that is neither of the two words nor a number counts as True, the same as an absent
    // key.
    return true;
}

void SettingsStore::saveAutoTransEnabled(bool ticked)
{
    save(Setting::AutoTransEnabled, ticked ? QStringLiteral("True") : QStringLiteral("False"));
}

// Only the 16-bit range is enforced here. The limit of 90 belongs to transparencyFromAnswer and
// does not apply to a value edited in the store.
int16_t SettingsStore::workTrans() const
{
    return readInteger<int16_t>(*this, Setting::WorkTrans, 0);
}

void SettingsStore::saveWorkTrans(int16_t percent)
{
    save(Setting::WorkTrans, QString::number(percent));
}

int16_t SettingsStore::idleTrans() const
{
    return readInteger<int16_t>(*this, Setting::IdleTrans, 0);
}

void SettingsStore::saveIdleTrans(int16_t percent)
{
    save(Setting::IdleTrans, QString::number(percent));
}

// Handed over as text without any parsing, so a caller has to expect whatever was stored.
QString SettingsStore::generatorTotal() const
{
    return read(Setting::GeneratorTotal, QStringLiteral("4"));
}

void SettingsStore::saveGeneratorTotal(const QString &text)
{
    save(Setting::GeneratorTotal, text);
}

QString SettingsStore::generatorCharacters() const
{
    return read(Setting::GeneratorCharacters, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
}

void SettingsStore::saveGeneratorCharacters(const QString &text)
{
    save(Setting::GeneratorCharacters, text);
}

Status SettingsByteTotal::add(int64_t bytes)
{
    const auto total = m_settings.total();
    if (!total)
        return EngineError{TypeMismatch,
                           QStringLiteral("Type mismatch: the byte total in the settings is "
                                          "not a number.")};
    // The sum is a double, which holds whole byte counts exactly up to 2 to the power of 53.
    m_settings.saveTotal(*total + double(bytes));
    return {};
}

} // namespace obscurion
