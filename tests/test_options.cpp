/*
 * Runs the version check and the options dialog against throwaway surroundings: a web server on
 * the loopback address, a temporary home folder and a recorder in place of message boxes. The
 * version test goes from a canned HTTP answer through fetchAnswer to answerIsNewer. The dialog
 * tests call the forms' handlers directly, then read the widgets, the shared settings and the
 * files in the home folder. Server and client share one thread, so an answer can arrive only while
 * the code being tested keeps an event loop running.
 */
#include "common/MessageSeam.h"
#include "helpers.h"
#include "lang/ULanguage.h"
#include "options/USoftOptions.h"
#include "options/VersionCheck.h"
#include "platform/OpenUrl.h"
#include "projects/UNew_Project.h"
#include "shell/UBraxelFirmWare.h"
#include "update/UBoot.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

using namespace UComon;

namespace {
// A web server on 127.0.0.1 answering every request with one canned response.
class TinyServer {
public:
    explicit TinyServer(QByteArray response) : m_response(std::move(response)) {
        // Port 0 lets the system choose a free port, so host() has the real number only after this
        // call.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    m_request += s->readAll();
                    // A request may come in pieces, so bytes gather until the blank line that ends
                    // the headers. Null and empty responses differ: QByteArray() stays silent,
                    // while ok("") still sends its headers.
                    if (!m_request.contains("\r\n\r\n") || m_response.isNull()) return; // silent server
                    s->write(m_response);
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }
    QByteArray request() const { return m_request; }

private:
    QTcpServer m_server;
    QByteArray m_response, m_request;
};

QByteArray ok(const QByteArray& body) {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}
} // namespace

TEST(VersionCheck, ConvVersionAndAnswers) {
    // One major digit and three decimals make one whole number: 2.003 gives 2 * 1000 + 3 = 2003.
    // Neither 10.01 nor 2.0 has that shape, so both give -1.
    EXPECT_EQ(VersionCheck::Conv_Version("2.003"), 2003);
    EXPECT_EQ(VersionCheck::Conv_Version("VER. 2.004"), 2004);
    EXPECT_EQ(VersionCheck::Conv_Version("VER. 10.01"), -1);
    EXPECT_EQ(VersionCheck::Conv_Version("VER. 2.0"), -1);
    EXPECT_EQ(VersionCheck::Conv_Version(""), -1);

    // The error and redirect answers carry VER. 9.999 in their bodies, so they would count as
    // newer if the status were ignored. The binary case states its length, 10 characters plus 3
    // control bytes, because the literal would otherwise end at its zero byte.
    struct Case { const char* name; QByteArray response; bool newer; };
    const Case cases[] = {
        {"newer", ok("VER. 2.004"), true},
        {"same", ok(QByteArray("VER. ") + braxel::kVersion), false},
        {"older", ok("VER. 1.999"), false},
        {"no version, blanks, small letters", ok(" ver. 0.000 \r\n"), false},
        {"without prefix", ok("2.004"), true},
        {"two-digit major", ok("VER. 10.01"), false},
        {"empty body", ok(""), false},
        {"server error", "HTTP/1.0 500 Internal Server Error\r\nContent-Length: 10\r\n\r\nVER. 9.999", false},
        {"redirect", "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:1/x\r\nContent-Length: 10\r\n\r\nVER. 9.999", false},
        {"binary", ok(QByteArray("VER. 9.999\x00\x01\x02", 13)), false},
        {"ten megabytes", ok("VER. 9.999" + QByteArray(10 << 20, ' ')), false},
        {"never answers", QByteArray(), false},
    };
    for (const Case& c : cases) {
        TinyServer server(c.response);
        QElapsedTimer t;
        t.start();
        const QString answer = VersionCheck::fetchAnswer(server.host(), 1500);
        EXPECT_EQ(VersionCheck::answerIsNewer(answer), c.newer) << c.name;
        EXPECT_LT(t.elapsed(), 30000) << c.name; // the 1.5 s limit ends it; only a hang takes this long
        if (QByteArray(c.name) == "newer") {
            EXPECT_TRUE(server.request().startsWith("GET /home/download/GetversionSW.asp?nomesw=CF74390 HTTP/1."));
            EXPECT_TRUE(server.request().contains("User-Agent: Mozilla/3.0 (compatible; Indy Library)"));
        }
    }
    EXPECT_EQ(VersionCheck::fetchAnswer("127.0.0.1:1", 1500), QString()); // nothing listens
}

class OptionsGui : public ::testing::Test {
protected:
    void SetUp() override {
        braxel::setMessageSeam(&msgs);
        Set_Folders(home.path());
        // These are globals that outlive a test, so each test starts by setting them again; one
        // test leaves Language_Name as Italiano.
        Software_Code = "CF74390";
        Language_Name = "English";
        ULanguage::Load_Default_Language();
    }
    void TearDown() override {
        // The recorder is a member of the fixture and is destroyed after TearDown, so the seam
        // must let go of it first.
        braxel::setMessageSeam(nullptr);
        qunsetenv("BRAXEL_WEB_HOST");
    }
    // Saves a small bitmap as a language's flag. QImage::save makes no folders, so LANGUAGE must
    // exist beforehand.
    void flag(const QString& name) {
        QImage img(16, 12, QImage::Format_RGB32);
        img.fill(Qt::red);
        img.save(home.file("LANGUAGE/" + name + ".bmp"), "BMP");
    }
    TempHome home;
    braxel::RecordingMessages msgs;
};

TEST_F(OptionsGui, LanguagePagesFlagsAndReadOnlyFiles) {
    const char* names[] = {"Deutsch", "english", "Espanol", "Francais", "Italiano", ".Hidden", "Polski"};
    for (const char* n : names) home.write(QString("LANGUAGE/") + n + ".lng", "STR15 = x");
    home.write("LANGUAGE/Locked.lng", "STR15 = x");
    QFile::setPermissions(home.file("LANGUAGE/Locked.lng"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QDir().mkpath(home.file("LANGUAGE/Folder.lng"));
    flag("Deutsch");
    TFSoftOptions dlg;
    dlg.FormShow();
    // The order ignores case, which puts english before Espanol. The read-only Locked.lng and the
    // folder named Folder.lng are left out; the seven names that remain need two pages of six
    // slots.
    EXPECT_EQ(dlg.SL_Languages, QStringList({".Hidden.lng", "Deutsch.lng", "english.lng", "Espanol.lng",
                                             "Francais.lng", "Italiano.lng", "Polski.lng"}));
    EXPECT_EQ(dlg.L_Page_Lang->text(), "Page 1 / 2");
    EXPECT_FALSE(dlg.Btn_Prev->isVisibleTo(&dlg));
    EXPECT_TRUE(dlg.Btn_Next->isVisibleTo(&dlg));
    EXPECT_TRUE(dlg.I_L[1]->isVisibleTo(&dlg)); // Deutsch has its own flag
    EXPECT_FALSE(dlg.I_L[2]->isVisibleTo(&dlg)); // no flag and no default flag: label only
    EXPECT_TRUE(dlg.L_L[2]->isVisibleTo(&dlg));
    dlg.Btn_NextClick(dlg.Btn_Next);
    EXPECT_EQ(dlg.L_Page_Lang->text(), "Page 2 / 2");
    EXPECT_TRUE(dlg.Btn_Prev->isVisibleTo(&dlg));
    EXPECT_FALSE(dlg.Btn_Next->isVisibleTo(&dlg));
    EXPECT_EQ(dlg.L_L[0]->text(), "Polski");
    for (int k = 1; k < 6; ++k) EXPECT_FALSE(dlg.L_L[k]->isVisibleTo(&dlg)) << k;

    flag("DefaultFlag");
    // The handler takes its direction from the button passed in. Going back redraws the page,
    // which finds the DefaultFlag just saved without another FormShow.
    dlg.Btn_NextClick(dlg.Btn_Prev);
    EXPECT_TRUE(dlg.I_L[2]->isVisibleTo(&dlg)); // the default flag stands in

    QFile::remove(home.file("LANGUAGE/Polski.lng"));
    // FormShow reads the folder again: with Polski gone, six names fit one page and its last slot,
    // index 5, is filled.
    dlg.FormShow();
    EXPECT_EQ(dlg.L_Page_Lang->text(), "Page 1 / 1");
    EXPECT_FALSE(dlg.Btn_Next->isVisibleTo(&dlg));
    EXPECT_TRUE(dlg.L_L[5]->isVisibleTo(&dlg));
}

TEST_F(OptionsGui, ChoosingALanguageRelabelsEverythingAndCancelKeepsTheName) {
    // The last literal is split after \xB6 because the A of Aperta is a hex digit and would
    // otherwise be taken into the escape.
    home.write("LANGUAGE/Italiano.lng", "STR15 = Nuova Configurazione\nSTR100 = Crea\nSTR300 = Opzioni\n"
                                        "STR600 = Aggiorna\nSTR401 = Comunicazione\nSTR11 = \xC2\xB6" "Aperta : \xC2\xB6");
    TFBraxelFirmWare w;
    TFBraxelFirmWare::Forms f;
    f.New_Project = new TFNew_Project(&w);
    f.SoftOptions = new TFSoftOptions(&w);
    f.Boot = new TFBoot(&w);
    w.setForms(f);
    TFSoftOptions& dlg = *f.SoftOptions;
    dlg.FormShow();

    msgs.nextAnswer = false;
    dlg.LangClick(1);
    EXPECT_EQ(msgs.texts, QStringList{"Do you want to change the Language from English to Italiano?"});
    EXPECT_EQ(w.Btn_New->text(), "New Configuration");

    // A yes relabels the forms handed to setForms at once, while Language_Name keeps its old value
    // until OK is clicked.
    msgs.nextAnswer = true;
    dlg.LangClick(1);
    EXPECT_EQ(w.Btn_New->text(), "Nuova Configurazione");
    EXPECT_EQ(f.New_Project->windowTitle(), "Crea");
    EXPECT_EQ(dlg.windowTitle(), "Opzioni");
    EXPECT_EQ(f.Boot->windowTitle(), "Aggiorna");
    EXPECT_EQ(dlg.L_Sel_Lang->text(), "Selected Language : Italiano");
    EXPECT_EQ(Language_Name, "English");
    dlg.reject();
    EXPECT_EQ(Language_Name, "English"); // Cancel keeps the old name; the texts stay for this run
    EXPECT_EQ(w.Btn_New->text(), "Nuova Configurazione");

    dlg.FormShow();
    dlg.LangClick(1);
    dlg.Btn_OKClick();
    EXPECT_EQ(Language_Name, "Italiano");
}

TEST_F(OptionsGui, EnabledStatesOkAndTheImmediateCheck) {
    TinyServer server(ok("VER. 2.004"));
    // The forms take their web host from this variable, and the port is known only now that the
    // server listens.
    qputenv("BRAXEL_WEB_HOST", server.host().toUtf8());
    TFBraxelFirmWare w;
    TFBraxelFirmWare::Forms f;
    f.SoftOptions = new TFSoftOptions(&w);
    w.setForms(f);
    TFSoftOptions& dlg = *f.SoftOptions;
    dlg.FormShow();
    EXPECT_FALSE(dlg.CB_Update->isEnabled());
    EXPECT_FALSE(dlg.Btn_Check_Update->isEnabled());
    dlg.CB_En_Con->setChecked(true);
    EXPECT_TRUE(dlg.CB_Update->isEnabled());
    EXPECT_FALSE(dlg.Btn_Check_Update->isEnabled());
    dlg.CB_Update->setChecked(true);
    EXPECT_TRUE(dlg.Btn_Check_Update->isEnabled());
    // Clearing CB_En_Con disables CB_Update but keeps its tick, so setting it again brings the
    // check button back without touching CB_Update.
    dlg.CB_En_Con->setChecked(false);
    EXPECT_FALSE(dlg.CB_Update->isEnabled());
    EXPECT_FALSE(dlg.Btn_Check_Update->isEnabled());
    dlg.CB_En_Con->setChecked(true);
    EXPECT_TRUE(dlg.Btn_Check_Update->isEnabled());

    dlg.Btn_Check_UpdateClick();
    EXPECT_FALSE(dlg.LL_Check_Update->isHidden());
    EXPECT_TRUE(dlg.LL_Check_Update->text().contains("New Version Available. Click Here for more Details"));
    QStringList opened;
    platform::setUrlOpener([&](const QString& u) { opened << u; });
    // Both handlers ignore the link they are handed and open the download address built from the
    // configured host, hence two equal entries.
    dlg.LL_Check_UpdateLinkClick("http://evil.example/");
    w.LL_UpdateLinkClick("javascript:alert(1)");
    platform::setUrlOpener({});
    EXPECT_EQ(opened, QStringList(2, "http://" + server.host() + "/Home/download/download.asp#GW74390"));

    // OK stores the options, switches the timer and writes the settings at once.
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(dlg.LL_Check_Update->isHidden()); // each showing starts without the outcome
        dlg.CB_En_Con->setChecked(true);
        dlg.CB_Update->setChecked(true);
        dlg.Btn_OKClick();
    });
    // This call returns only when the dialog closes. The zero timer therefore has to be queued
    // first: it fires inside the dialog's own event loop and clicks OK there, and without it the
    // test would wait forever.
    w.Btn_Click(w.Btn_Opz);
    EXPECT_TRUE(Enable_Internet && Enable_Update);
    EXPECT_TRUE(w.Timer_Update->isActive());
    EXPECT_TRUE(home.read("Braxel.xml").contains("<enable_update>1</enable_update>"));

    // The periodic check shows the link, then runs every two hours.
    w.Timer_UpdateTimer();
    EXPECT_TRUE(w.LL_Update->isVisibleTo(&w));
    EXPECT_EQ(w.Timer_Update->interval(), 7200000);

    // Cancel writes nothing.
    QFile::remove(home.file("Braxel.xml"));
    // The settings file was just removed, so a write on the cancel path would show as its return.
    QTimer::singleShot(0, [&] { dlg.reject(); });
    w.Btn_Click(w.Btn_Opz);
    EXPECT_FALSE(QFile::exists(home.file("Braxel.xml")));
}
