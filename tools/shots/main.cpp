// Takes the pictures of the user guide: every window of both programs, filled
// with a demonstration configuration, saved as PNG files in the given folder.
#include "DevSim.h"
#include "comm/UParGen.h"
#include "common/FocusCues.h"
#include "common/MessageSeam.h"
#include "lang/ULanguage.h"
#include "options/USoftOptions.h"
#include "projects/UNew_Project.h"
#include "projects/UOpenConf.h"
#include "serflash_ui/UUpdate.h"
#include "shell/UAbout.h"
#include "shell/UBraxelFirmWare.h"
#include "state/UComon.h"
#include "update/UBoot.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

namespace {
QString g_out;

// Runs the event loop for at least 200 ms (20 rounds of 10 ms) so that layout, painting and short
// timers are done before the picture is grabbed. The window stays visible; callers hide it when
// they need to.
void shoot(QWidget* w, const QString& name) {
    w->show();
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
    w->grab().save(g_out + "/" + name + ".png");
    std::printf("%s/%s.png\n", qPrintable(g_out), qPrintable(name));
    std::fflush(stdout);
}

void writeFile(const QString& path, const QByteArray& b) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(b);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    braxel::installFocusCues(app);
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/images");
    QDir().mkpath(g_out);
    braxel::RecordingMessages messages; // no box may stop the pictures
    // The recorder is declared before the windows, so it is destroyed after them and this pointer
    // stays valid while they close.
    braxel::setMessageSeam(&messages);
    QTemporaryDir home;
    // Set before any window is created. The folder and all that was written into it are deleted
    // when home goes out of scope.
    qputenv("BRAXEL_HOME", home.path().toUtf8());
    QDir().mkpath(home.path() + "/LANGUAGE");
    const QString shipped = QStringLiteral(BRAXEL_SOURCE_DIR "/data/LANGUAGE");
    for (const QString& f : QDir(shipped).entryList(QDir::Files))
        QFile::copy(shipped + "/" + f, home.path() + "/LANGUAGE/" + f);

    TFBraxelFirmWare main;
    main.Create_Forms();
    const TFBraxelFirmWare::Forms forms = main.forms();
    shoot(&main, "braxel-main-empty");

    forms.New_Project->show();
    forms.New_Project->E_New_Proj->setText("Plant North");
    shoot(forms.New_Project, "braxel-new-configuration");
    // The handler is called directly, with no mouse event, and after the picture, which shows the
    // form with the name typed in.
    forms.New_Project->Btn_OKClick();
    main.Set_Lang();
    QDir().mkpath(UComon::Projects_Dir + "/Line 2/bin");
    shoot(&main, "braxel-main");
    shoot(forms.OpenConf, "braxel-open-configuration");
    forms.OpenConf->hide();

    forms.ParGen->FormShow();
    forms.ParGen->show();
    forms.ParGen->CB_Hardware_Type->setCurrentIndex(2);
    forms.ParGen->resize(460, 720);
    shoot(forms.ParGen, "braxel-communication");
    forms.ParGen->hide();
    shoot(forms.About, "braxel-about");
    forms.About->hide();
    forms.SoftOptions->FormShow();
    shoot(forms.SoftOptions, "braxel-options-language");
    forms.SoftOptions->hide();

    qputenv("BRAXEL_EXTRA_PORTS", "/tmp/braxel-devsim");
    // Set while the form is hidden, since show() does nothing to a visible window. Hiding it
    // between the two pictures gives each type a fresh show.
    forms.Boot->Form_Type = 0;
    shoot(forms.Boot, "braxel-update-serial");
    forms.Boot->hide();
    forms.Boot->Form_Type = 1;
    shoot(forms.Boot, "braxel-update-ethernet");
    forms.Boot->hide();

    // The name is set first because Load_Language takes no argument; the main window is switched
    // after the load.
    UComon::Language_Name = QStringLiteral("Italiano");
    ULanguage::Load_Language();
    main.Change_Language();
    shoot(&main, "braxel-main-italiano");

    // serflash at the end of a successful run against the simulated device.
    DevSim sim;
    // Without a pseudo-terminal only the serflash picture is left out.
    if (sim.start()) {
        writeFile(home.path() + "/MASTER/sim74390.sim", QByteArray(0x4000, '\x3C'));
        writeFile(home.path() + "/bank2.bin", QByteArray::fromHex("0900000900000303"));
        TFUpdate serflash({sim.portPath(), "FW", "FR", "PW", "PR", home.path() + "/MASTER/sim74390.sim",
                           home.path() + "/bank2.bin"});
        serflash.show();
        QTimer::singleShot(0, [] {});
        // Waits until the sequence exists and has ended. The break below covers a run that ends
        // with a status other than OK: it is pictured as it stands instead of being waited for
        // without end.
        while (!serflash.Sequence || serflash.Sequence->running() || serflash.Sequence->P != Project_Status::OK) {
            QApplication::processEvents();
            QThread::msleep(10);
            if (serflash.Sequence && !serflash.Sequence->running()) break;
        }
        shoot(&serflash, "serflash-done");
    }
    // Message texts collected during the run are printed here, as no box showed them.
    for (const QString& m : messages.texts) std::printf("message: %s\n", qPrintable(m));
    return 0;
}
