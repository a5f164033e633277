// libFuzzer targets for every parser of outside input. One source, one target
// per FUZZ_TARGET value (see tests/fuzz/CMakeLists.txt).
#include "DevSim.h"
#include "comm/ParGenFile.h"
#include "common/XmlKeys.h"
#include "image/USaveBincc.h"
#include "lang/ULanguage.h"
#include "options/VersionCheck.h"
#include "serflash/AutoSequence.h"
#include "serflash/Frames.h"
#include "state/Settings.h"
#include "state/UComon.h"
#include "update/UpdateLogic.h"

#include <QDateTime>

#include <cstdint>
#include <cstdlib>

// Aborts instead of using assert, so the checks also hold in builds with NDEBUG, and libFuzzer
// reports the abort as a crash. The do-while form makes the macro a single statement.
#define CHECK(c) \
    do {         \
        if (!(c)) std::abort(); \
    } while (0)

// Called many times within one process, so global state outlives each input unless a target resets
// it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
#if FUZZ_TARGET == 1 // language files
    // Reloads the defaults so that strings from the previous input do not carry over into this
    // one.
    ULanguage::Load_Default_Language();
    ULanguage::applyLanguageText(ULanguage::Lang_Strings, ULanguage::Lang_Count, ULanguage::decodeLanguageBytes(bytes));
    CHECK(ULanguage::Lang_Strings.size() == 700);
#elif FUZZ_TARGET == 2 // settings file
    // Starts each input from the same known address, whatever the previous settings left behind.
    UComon::Last_IP_Address = "192.168.2.205";
    Settings::Read_Settings_Bytes(bytes);
#elif FUZZ_TARGET == 3 // ParGen.xml through its readers
    try {
        const ParGenValues v = ParGen::readForDialogBytes(bytes);
        ParGen::Controllo_Dati(v);
        braxel::XmlKeys xml;
        xml.loadBytes(bytes, "ParGen.xml");
        TSaveBincc c;
        c.Make_Bank1(&xml);
        c.Make_Bank2(&xml);
        // These sizes must hold for every input the readers accept. Malformed input may end in
        // XmlError, which is caught below; an exception of another type escapes and counts as a
        // crash.
        CHECK(c.bank1().size() == 2048 && c.bank2().size() == 8);
        (void)xml.key("Hardware_Type");
    } catch (const braxel::XmlError&) {
    }
#elif FUZZ_TARGET == 4 // typed device addresses
    std::array<QString, 4> parts;
    UpdateLogic::Split_IP_Address(text, parts);
#elif FUZZ_TARGET == 5 // the version server's answer
    VersionCheck::Conv_Version(text);
    VersionCheck::answerIsNewer(text);
#elif FUZZ_TARGET == 6 // serflash's command line
    // NUL separates the arguments, since a real command-line argument cannot contain one.
    const SerflashArgs a = SerflashArgs::parse(text.split(QChar(0)));
    projectReadBackName(a.Project_File, QDateTime::currentDateTime());
    firmwareReadBackName(a.Firmware_File, QDateTime::currentDateTime());
    // Reading the firmware back is only valid together with writing it.
    CHECK(!a.Read_Firmware || a.Write_Firmware);
#elif FUZZ_TARGET == 7 // read replies and acknowledgments
    const Frames::ReadReply r = Frames::decodeReadReply(bytes);
    CHECK(r.count >= 0 && r.count <= 128);
    // An accepted reply must carry exactly 128; a rejected one may report fewer, but stays within
    // the range checked above.
    CHECK(!r.ok || r.count == 128);
    Frames::isAcknowledge(bytes);
    Frames::hexDigitCount(bytes);
#elif FUZZ_TARGET == 8 // the simulated device's frame parser
    // Built once and kept, so the simulator's state carries from one frame to the next, and a
    // crash may depend on earlier inputs.
    static DevSim* sim = new DevSim;
    sim->processFrame(bytes);
#endif
    return 0;
}
