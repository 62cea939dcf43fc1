// SPDX-License-Identifier: GPL-3.0-or-later
#include "HelpTexts.h"

#include "BuildSelfDecryptor.h"

#include "Prompt.h"

#include <QStringList>

namespace obscurion {

namespace {
// Holds the fixed wording of the help boxes, the About boxes and the tips, and passes it to the
// Prompter for display. The help entries are built once, on the first call of helpItems, and
// shared by reference from then on. The tips stay plain character arrays and become a QString when
// one is asked for by index. Apart from those entries nothing is kept between calls. The version
// numbers and the password limit are filled in from constants, so these texts follow a change
// there.
QString lines(const QStringList &list)
{
    // The break goes between the entries and not after the last one, so a text does not end in an
    // empty line.
    return list.join(QStringLiteral("\r\n"));
}

// Each entry gives the object name, the caption, the box title and the text, in the order of
// HelpItem's fields; as all four are strings, the compiler does not notice two that are swapped.
// The order of the entries counts as well: Lifecycle::connectMenus pairs them with the window's
// help actions by position, so an entry moved or inserted here without the same change in the menu
// makes the items after it open the wrong box. An entry without an action at its position is not
// connected.
QList<HelpItem> makeHelpItems()
{
    // Most texts are one long literal without line breaks, leaving the wrapping to the box; the
    // statistics and the self-decrypt notes go through lines() because they are numbered lists. In
    // the self-decrypt notes, arg() is applied to the one line that holds the %1, before the lines
    // are joined, so the rest of the text is not searched for place markers. The number comes from
    // MaxArchivePasswordLength, which keeps the note in step with the limit.
    return {
        {QStringLiteral("Dragdrophelp"), QStringLiteral("Drag'n'Drop"),
         QStringLiteral("Help - Drag'n'Drop"),
         QStringLiteral("Obscurion support Drag'n'Drop file selection. You can Drag'n'Drop a file "
                        "into the File List instead of writing it's path and filename.")},
        {QStringLiteral("Encrypthelp"), QStringLiteral("Encrypt/Decrypt"),
         QStringLiteral("Help - Encrypt/Decrypt"),
         QStringLiteral(
             "This program's main purpose is to encrypt and decrypt files using its own "
             "encryption algorithm. Encrypted files cannot be read untill you decrypt them with "
             "the correct password. If you try to do so with a different password just repeat "
             "the decryption with the wrong password and then decrypt the file with the correct "
             "one. You can also create Self-Decrypting files. This may may be usefull when you "
             "want to send an encrypted file to someone that doesn't have Obscurion.")},
        {QStringLiteral("Shredhelp"), QStringLiteral("Shred"), QStringLiteral("Help - Shred"),
         QStringLiteral(
             "When you delete a file, even when you delete it from the recycle bin, the data of "
             "the file will remain in the disk untill something else is written over them. "
             "Thus, someone would be able to recover them. You can use this shredder in order "
             "to delete a file in a way that no one will be able to recover it's original "
             "data.")},
        {QStringLiteral("Checksumhelp"), QStringLiteral("Checksum"),
         QStringLiteral("Help - Checksum"),
         QStringLiteral("Obscurion can create a checksum for any file. This means that if you "
                        "want to compare two files you can simply compare their checksums. "
                        "There are 4.294.967.296 possible checksums.")},
        {QStringLiteral("pausehelp"), QStringLiteral("Pause"), QStringLiteral("Help - Pause"),
         QStringLiteral("You can pause or STOP the execution of the program whenever you want. "
                        "STOP will not work when you are shredding!")},
        {QStringLiteral("Statisticshelp"), QStringLiteral("Statistics"),
         QStringLiteral("Help - Statistics"),
         lines({QStringLiteral("While Obscurion is working you can see some statistics:"),
                QStringLiteral("1st: The percentage completed."),
                QStringLiteral("2nd: The speed of the program in KiloBytes per Second."),
                QStringLiteral("3rd: The remaining KiloBytes to be processed."),
                QStringLiteral("4th: The estimated time left. (Calculated according to the "
                               "current speed)")})},
        {QStringLiteral("CLhelp"), QStringLiteral("Command Line"),
         QStringLiteral("Help - Command Line"),
         QStringLiteral("If you want you can also select the target file by draging it on "
                        "Obscurion's icon. This will open Obscurion ready to work on this file. "
                        "You can NOT add multiple files in this way though, you may add the "
                        "other files manually afterwards.")},
        {QStringLiteral("pstrhelp"), QStringLiteral("PasStrength"),
         QStringLiteral("Help - PasStrength"),
         QStringLiteral("Obscurion uses a strong algorithm to strengthen your password. It will "
                        "make it ten times longer.")},
        {QStringLiteral("ASCIIhelp"), QStringLiteral("ASCII code tool"),
         QStringLiteral("Help - ASCII code Tool"),
         QStringLiteral(
             "In order to have a strong password you may want to add some non-printable "
             "characters to it. These characters cannot be typed from the keyboard so you can "
             "use the ASCII code tool to add them. You will need to know the decimal code of "
             "the character (0-255). The character will be added at the end of the current "
             "password.")},
        {QStringLiteral("Generatorhelp"), QStringLiteral("Password Generator"),
         QStringLiteral("Help - Password Generator"),
         QStringLiteral("Obscurion has a very simple Random Password Generator. Call it from the "
                        "tools menu.")},
        {QStringLiteral("BoostHelp"), QStringLiteral("Boost!!!"), QStringLiteral("Help - Boost!!!"),
         QStringLiteral(
             "Obscurion is able to change it's priority so that it will use the CPU more than "
             "other programs. This means that it will run faster but when it is working the "
             "rest of your programs will temporarily slow down. You may use this if you want to "
             "encrypt a huge file while you are not using your computer.")},
        {QStringLiteral("Transhelp"), QStringLiteral("AutoTransparency"),
         QStringLiteral("Help - Transparency"),
         QStringLiteral("You can setup the transparency of Obscurion in different states.")},
        {QStringLiteral("ASD"), QStringLiteral("Auto Shut Down"),
         QStringLiteral("Help - Auto Shut Down!!!"),
         QStringLiteral(
             "When you are working on a huge file you may want to shut down the computer "
             "automatically when obscurion is finished. You can do this by checking this "
             "option. Don't forget to save your changes of all other programs or they will be "
             "lost! These option still doesn't work correctly on some systems. :-(")},
        {QStringLiteral("SDN"), QStringLiteral("Self-Decrypt Notes"),
         QStringLiteral("Help - Self-Decrypt Notes"),
         lines({QStringLiteral("You should be careful about some things when creating "
                               "Self-Decrypting EXEs."),
                QStringLiteral("1. You cannot use more than %1 characters in the password.")
                    .arg(MaxArchivePasswordLength),
                QStringLiteral("2. Better not use the ASCII tool to add non-printable "
                               "characters. If you do so, copy the password to a file and "
                               "paste it when you want (this is not safe of course!!!)."),
                QStringLiteral("3. Do not change the name of the Self-Decrypting EXE. The "
                               "default filename of the Output File will be the name of the EXE "
                               "without it's file extension of course.")})},
    };
}

// Neighbouring literals are joined with nothing between them, so each piece carries the space
// before the next word at its own end. A comma, and not the end of a line, closes a tip. Leaving
// one out would merge two tips, move the later ones down an index and leave the last pointer null,
// which the compiler accepts because the size is fixed; one tip too many is an error at compile
// time. TipCount in the header therefore has to change together with this table, as tipText checks
// its index against it.
const char *const Tips[TipCount] = {
    "Do not compress an encrypted fie. You will not gain from the compression. Zip the file and "
    "then encrypt it instead.",
    "If you have no other programms running, you may use Boost!!! to speed up Obscurion. All "
    "other programs will slow down though.",
    "When you normally delete a file, it's data will remain on the disk (even if you delete it "
    "from the recycle bin) untill something else is written over them. There are many programs "
    "that recover these data, thus someone may recover sensitive data. To avoid this, use the "
    "shred button to delete the target file. In this way the file could be recovered but it's "
    "data will be ruined.",
    "To compare two big files: 1st check if they are of the same size exactly. 2nd generate a "
    "checksum for both of them and compare the two checksums.",
    "Longer passwords are always better. In order to make them safer you could add some symbols "
    "or some nonprintable characters in them. To do this you may use the ASCII code tool.",
    "Cannot come up with a password? Use the Random Password Generator of Obscurion. Give the "
    "length and the characters to be used. Just remember to note down the password...",
    "Wreck can be useful sometimes. A wrecked file is not an ancrypted file! Everyone will be "
    "able to Unwreck it. A wrecked file can be zipped though as much as the original file. You "
    "may wreck for example a virus so that you do not execute it by chance or in order to "
    "e-mail a program that would be normally blocked by the e-mail company's Anti-Virus.",
    "Obscurion uses it's own encryption algorithm. It is a complex, thus safe, XOR encrpytion. "
    "A XOR encryption has some differences compared with other encryption algorithms: The same "
    "process can encrypt and decrypt a file. Obscurion doesn't know if you are encrypting or "
    "decrypting a file! You can encrypt a file with many passwords and then use them again in "
    "ANY order to decrypt it.",
    "When Obscurion is working you can see some statistics on the lower part of it. If you "
    "minimize it some of them will appear on the taskbar.",
    "Using beep on end will generate a tone of a certain frequency and duration (which you "
    "provide) from the PC speaker. (in some laptop computers I have noticed that the tone will "
    "be generated from the speakers)",
    "Do you have to encrypt a huge file and you want to leave your PC alone? Obscurion can Shut "
    "Down the computer automatically. Just remember to save your work in all other programs "
    "because it will be lost.",
    "Remember that Obscurion will work better on Windows XP. However, it will work even on "
    "Windows 9x but some of it's features will not work.",
};
} // namespace

// The reference stays valid until the program ends. Lifecycle relies on this: its menu connections
// hold references to single entries, which would dangle if a list were returned by value.
const QList<HelpItem> &helpItems()
{
    // Built on the first call, not at program start, and just once even if two threads get here
    // together. Being const, the list cannot be changed by a caller, so the addresses of its
    // entries stay put.
    static const QList<HelpItem> items = makeHelpItems();
    return items;
}

void showHelp(Prompter &prompter, const HelpItem &item)
{
    // The object name and the caption belong to the menu; the box needs just the title and the
    // text.
    prompter.message(item.title, item.text, PromptIcon::Information);
}

QString aboutText()
{
    // Each arg() fills the lowest place marker left, so the three calls must stay in this order:
    // 1, 2 and 3 give "Version: 1.2.3".
    return QStringLiteral("Obscurion - By Vantrelo\r\nVersion: %1.%2.%3")
        .arg(Version::Major)
        .arg(Version::Minor)
        .arg(Version::Revision);
}

QString aboutWebText(const QString &webAddress)
{
    // The address is appended rather than put in with arg(), so a percent sign in it has no
    // special meaning.
    return QStringLiteral("For more freeware and contact information visit: ") + webAddress;
}

void showAbout(Prompter &prompter, const QString &webAddress)
{
    // The first box does not depend on the address, so it comes before the check.
    prompter.message(QStringLiteral("About"), aboutText(), PromptIcon::None);
    if (!webAddress.isEmpty())
        prompter.message(QStringLiteral("About"), aboutWebText(webAddress),
                         PromptIcon::Information);
}

QString tipText(int index)
{
    // The valid indexes run from 0 to TipCount - 1. A negative one, or 12 with twelve tips, gives
    // a null string instead of reading outside the table.
    if (index < 0 || index >= TipCount)
        return {};
    // Latin-1 maps each byte to one character, which suits the plain ASCII of the table. Each call
    // makes a new string, so the caller owns what it gets.
    return QString::fromLatin1(Tips[index]);
}

} // namespace obscurion
