// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ByteTotal.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QSettings;

class QLocale;

namespace obscurion {

struct SettingKey
{
    const char *section;
    const char *key;
};

/// Every key the program keeps.
namespace Setting {
inline constexpr SettingKey Date{"Other", "Date"};
inline constexpr SettingKey Filename{"Other", "Filename"};
inline constexpr SettingKey Mask{"Other", "Mask"};
inline constexpr SettingKey Beep{"Other", "Beep"};
inline constexpr SettingKey Frequency{"Other", "Frequency"};
inline constexpr SettingKey Duration{"Other", "Duration"};
inline constexpr SettingKey Boost{"Other", "Boost!!!"};
inline constexpr SettingKey Total{"Other", "Total"};
inline constexpr SettingKey Top{"Position", "Top"};
inline constexpr SettingKey Left{"Position", "Left"};
inline constexpr SettingKey AutoTransEnabled{"Transparency", "AutoTransEnabled"};
inline constexpr SettingKey WorkTrans{"Transparency", "workTrans"};
inline constexpr SettingKey IdleTrans{"Transparency", "idleTrans"};
inline constexpr SettingKey GeneratorTotal{"Password Generator", "Total"};
inline constexpr SettingKey GeneratorCharacters{"Password Generator", "Characters"};
} // namespace Setting

/// The program's persistent per-user text values, addressed by section and key.
///
/// Where they live in a file, only a regular file of at most MaxFileSize bytes is read and
/// written. A symbolic link to a regular file is written through, the link kept; a link to
/// anything else (users link a configuration file to /dev/null to keep none) means that no
/// settings are kept: the values then live in memory until the program ends, and nothing
/// is read or written through the link. So does anything else in the file's place (a named
/// pipe, a folder, a device) and a larger file, which is left as it is, with a warning. The
/// file is looked at again before every write.
///
/// The typed readers return the key's default when the key is absent, and also when the
/// stored text cannot be converted to what the key holds (the program only ever writes the
/// forms it reads, so such a value was edited by hand).
class SettingsStore
{
public:
    static constexpr char Organization[] = "Vantrelo";
    static constexpr char Application[] = "Obscurion by Vantrelo";
    /// The largest settings file read: the program writes a few hundred bytes.
    static constexpr qint64 MaxFileSize = qint64(1) << 20;

    /// The native per-user store of the operating system.
    SettingsStore();
    /// An INI file of the caller's choosing (tests use a temporary folder).
    explicit SettingsStore(const QString &iniFile);
    virtual ~SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    QString read(const QString &section, const QString &key, const QString &defaultText) const;
    /// Every write goes through here.
    virtual void save(const QString &section, const QString &key, const QString &text);
    QString read(const SettingKey &key, const QString &defaultText) const;
    void save(const SettingKey &key, const QString &text);

    /// Where the values live (a file path or a registry path).
    QString location() const;

    /// A date written as the "Date" key holds it: the locale's short date format.
    static QString dateText(const QDate &date);

    QString date(const QDate &today) const;
    void saveDate(const QDate &today);
    QString filename() const;
    void saveFilename(const QString &text);
    bool mask() const;
    void saveMask(bool ticked);
    bool beep() const;
    void saveBeep(bool ticked);
    int32_t frequency() const;
    void saveFrequency(int32_t hertz);
    int32_t duration() const;
    void saveDuration(int32_t milliseconds);
    bool boost() const;
    void saveBoost(bool ticked);
    /// The byte total; nothing when the stored text is no number.
    std::optional<double> total() const;
    void saveTotal(double bytes);
    /// Window edges in twips.
    float top() const;
    void saveTop(float twips);
    float left() const;
    void saveLeft(float twips);
    bool autoTransEnabled() const;
    void saveAutoTransEnabled(bool ticked);
    int16_t workTrans() const;
    void saveWorkTrans(int16_t percent);
    int16_t idleTrans() const;
    void saveIdleTrans(int16_t percent);
    QString generatorTotal() const;
    void saveGeneratorTotal(const QString &text);
    QString generatorCharacters() const;
    void saveGeneratorCharacters(const QString &text);

private:
    void useFile(const QString &path);
    /// False, with the values moved to memory, when the file may no longer be used.
    bool fileStillUsable();

    std::unique_ptr<QSettings> m_settings;
    /// The settings file, empty where the values live elsewhere (the registry).
    QString m_file;
    /// The values while no file keeps them, by "section/key".
    QHash<QString, QString> m_memory;
};

/// The byte total kept in "Other"/"Total".
class SettingsByteTotal final : public ByteTotal
{
public:
    explicit SettingsByteTotal(SettingsStore &settings) : m_settings(settings) {}
    /// Adds to the stored total; a stored total that is no number is left as it is and
    /// reported.
    Status add(int64_t bytes) override;

private:
    SettingsStore &m_settings;
};

/// A number typed or stored as text: the C form ("12.5") or the user's locale form, with
/// surrounding blanks; nothing for text that is no finite number.
std::optional<double> numberFromText(const QString &text);
/// The number rounded to the nearest integer, halves to even; nothing when it is no number
/// or the result lies outside [minimum, maximum].
std::optional<int64_t> integerFromText(const QString &text, int64_t minimum, int64_t maximum);
/// Rounds to the nearest integer, halves to the even neighbour, as every conversion of the
/// program does.
double roundHalfEven(double value);
/// A number in the locale's format with at most `decimals` decimals, without grouping and
/// without trailing zeros.
QString localeNumber(double value, int decimals, const QLocale &locale);

} // namespace obscurion
