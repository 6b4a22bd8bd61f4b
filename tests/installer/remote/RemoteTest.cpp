// Remote servers: the details dialog, the protocol checks and the client
// registration tool's command line.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "installer/remote/Remote.h"
#include "installer/ui/RemoteServerDetails.h"
#include "tests/installer/support/InstallFixture.h"

namespace {

using namespace installtest;
using installer::frmRemoteServerDetails;
using installer::RegistrationEntry;

// Each line pairs a protocol sequence, used on the command line, with the name shown to the user.
// Their order is also the order in which the message about missing protocols lists them.
const char* const kProtocols = "Protocol1=ncacn_ip_tcp,TCP/IP\nProtocol2=ncacn_nb_nb,NetBIOS\n";

// A run with the setup list's protocols and a CLIREG32.EXE that records its
// arguments in the System directory.
struct RemoteRun : InstallRun {
    // The setup list, the tool and the component's file must be in place before a test calls
    // RegisterRemoteComponent. The extra text goes to the base run's settings, where some tests
    // limit the available protocols.
    explicit RemoteRun(const std::string& extra = "", const std::vector<std::string>& answers = {})
        : InstallRun("nt4", extra, answers) {
        setupList({}, kProtocols);
        record = fixture.dir / "clireg";
        // The script writes each argument on a line of its own. Because "$@" is quoted, an
        // argument with spaces stays on one line, so the record shows how the command line was
        // really split.
        fixture.writeFile(state().WinSysDir + "CLIREG32.EXE",
                          "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                              record.string() + "'\n");
        // Without the execute permission the script could not be started as a program.
        fs::permissions(fixture.host(state().WinSysDir + "CLIREG32.EXE"), fs::perms::owner_all);
        machine().createDirectory("C:\\APP");
        fixture.writeFile("C:\\APP\\SRV.QXR", "AppDescription=Plinkwell Server\n");
    }
    std::string commandLine() {
        for (const auto& line : installertest::readLines(fixture.trace))
            if (line.rfind("exec\t", 0) == 0)
                return line.substr(5, line.find('\t', 5) - 5);
        return "<none>";
    }
    fs::path record;
};

// Runs f on the dialog once it is shown modally.
void whenShown(std::function<void(frmRemoteServerDetails&)> f) {
    // The timer must be set before the call that opens the dialog, because that call does not
    // return until the dialog closes. The dialog's own event loop then runs the function, so it
    // may capture the test's locals by reference.
    QTimer::singleShot(0, [f] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        auto* details = dynamic_cast<frmRemoteServerDetails*>(dialog);
        ASSERT_TRUE(details) << "no dialog is shown";
        f(*details);
    });
}

// Looks up where the layout puts a control, in the same units as heightInTwips. A control that has
// no place gives -1, which matches none of the expected positions.
int top(frmRemoteServerDetails& d, QWidget* control) {
    for (const auto& p : d.places())
        if (p.control == control)
            return p.top;
    return -1;
}

TEST(Remote, BothValuesKnownRunTheToolWithItsExactCommandLineAndNoDialog) {
    RemoteRun r;
    installer::RegisterRemoteComponent(
        r.run(), "C:\\APP\\SRV.QXR", {"C:\\APP\\SRV.QXR", "$(REMOTE)", "srv1", "ncacn_ip_tcp", 2});
    // The doubled backslashes come from the trace; the record below shows that the tool received
    // them single. The double spaces around /nologo are part of the exact text.
    EXPECT_EQ(r.commandLine(),
              "CLIREG32.EXE /s \"srv1\" /p ncacn_ip_tcp /a 2  /nologo  /t "
              "\"C:\\\\APP\\\\SRV.TLB\" \"C:\\\\APP\\\\SRV.QXR\"");
    EXPECT_EQ(
        installertest::readFile(r.record),
        "/s\nsrv1\n/p\nncacn_ip_tcp\n/a\n2\n/nologo\n/t\nC:\\APP\\SRV.TLB\nC:\\APP\\SRV.QXR\n");
    EXPECT_TRUE(r.boxes().empty());
}

TEST(Remote, TheTypeLibraryNameAndTheServerName) {
    // The ending QXR is replaced in either case, so X.qxr gives X.TLB. Another ending is kept and
    // TLB is added straight after it, which turns X.DAT into X.DATTLB.
    EXPECT_EQ(installer::RemoteRegistrationCommand("C:\\X.qxr", "a", "p", 0),
              "CLIREG32.EXE /s \"a\" /p p /a 0  /nologo  /t \"C:\\X.TLB\" \"C:\\X.qxr\"");
    EXPECT_EQ(installer::RemoteRegistrationCommand("C:\\X.DAT", "a", "p", 6),
              "CLIREG32.EXE /s \"a\" /p p /a 6  /nologo  /t \"C:\\X.DATTLB\" \"C:\\X.DAT\"");
    RemoteRun r;
    // The first AppDescription line decides, even when it is empty: the later one is not used and
    // the file name stands in. A file that does not exist gives an empty description.
    r.fixture.writeFile("C:\\APP\\EMPTY.QXR", "x=1\nAppDescription=\nAppDescription=Late\n");
    EXPECT_EQ(installer::GetServerDescription(r.run(), "C:\\APP\\SRV.QXR"), "Plinkwell Server");
    EXPECT_EQ(installer::GetServerDescription(r.run(), "C:\\APP\\EMPTY.QXR"), "EMPTY.QXR");
    EXPECT_EQ(installer::GetServerDescription(r.run(), "C:\\APP\\NONE.QXR"), "");
}

TEST(Remote, OnlyTheProtocolKnownAsksForTheAddressInAShorterDialog) {
    RemoteRun r("", {"OK"});
    bool checked = false;
    whenShown([&](frmRemoteServerDetails& d) {
        // The row that is not needed takes 630 twips with it: the height falls from 4545 to 3915
        // and the buttons move up from 3930 to 3300, while the address field keeps its place.
        EXPECT_EQ(d.heightInTwips(), 4545 - 630);
        EXPECT_EQ(top(d, d.cmdOK), 3930 - 630);
        EXPECT_EQ(top(d, d.cmdCancel), 3930 - 630);
        EXPECT_EQ(top(d, d.txtNetworkAddress), 2535);
        EXPECT_FALSE(d.cboNetworkProtocol->isVisible());
        EXPECT_TRUE(d.txtNetworkAddress->isVisible());
        EXPECT_EQ(d.lblServerName->text().toStdString(), "Plinkwell Server");
        EXPECT_EQ(d.windowTitle().toStdString(), "Remote OLE Server Configuration");
        EXPECT_FALSE(d.controlBox());  // no close box in its title bar
        EXPECT_FALSE(d.cmdOK->isEnabled());
        // A double quote is refused and the dialog stays.
        d.txtNetworkAddress->setText("srv\" /evil");
        // Text of some kind is enough to enable the button; the double quote is not looked for
        // until it is clicked. The box this raises takes the run's one OK answer.
        EXPECT_TRUE(d.cmdOK->isEnabled());
        d.cmdOK->click();
        EXPECT_TRUE(d.isVisible());
        d.txtNetworkAddress->setText("server.example");
        // Set before the last click, which closes the dialog. Checked after the run, it shows that
        // the function got this far and did not stop at a failed assertion.
        checked = true;
        d.cmdOK->click();
    });
    installer::RegisterRemoteComponent(r.run(), "C:\\APP\\SRV.QXR",
                                       {"C:\\APP\\SRV.QXR", "$(REMOTE)", "", "ncacn_ip_tcp", 1});
    EXPECT_TRUE(checked);
    const auto boxes = r.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "A network address may not contain a double quote (\").  Please type the address "
              "without it.");
    EXPECT_EQ(boxes[0].flags, 0x30u);
    EXPECT_EQ(r.commandLine().substr(0, 44), "CLIREG32.EXE /s \"server.example\" /p ncacn_ip");
}

TEST(Remote, OnlyTheAddressKnownOffersTheAvailableProtocols) {
    RemoteRun r("[Rpc]\nProtocolSequences=ncacn_nb_nb\n");
    whenShown([&](frmRemoteServerDetails& d) {
        EXPECT_EQ(d.heightInTwips(), 4545 - 630);
        // With the address hidden, the protocol list stands at 2535, where the address field
        // stands in the opposite case.
        EXPECT_EQ(top(d, d.cboNetworkProtocol), 2535);
        EXPECT_FALSE(d.txtNetworkAddress->isVisible());
        ASSERT_EQ(d.cboNetworkProtocol->count(), 1);
        EXPECT_EQ(d.cboNetworkProtocol->itemText(0).toStdString(), "NetBIOS");
        // A single protocol on offer is not chosen in advance: the user has to pick it before the
        // button works.
        EXPECT_FALSE(d.cmdOK->isEnabled());
        d.cboNetworkProtocol->setCurrentIndex(0);
        EXPECT_TRUE(d.cmdOK->isEnabled());
        d.cmdOK->click();
    });
    installer::RegisterRemoteComponent(r.run(), "C:\\APP\\SRV.QXR",
                                       {"C:\\APP\\SRV.QXR", "$(REMOTE)", "srv1", "", 0});
    EXPECT_NE(r.commandLine().find("/p ncacn_nb_nb /a 0"), std::string::npos) << r.commandLine();
    // The unavailable one is noted in the log.
    ASSERT_FALSE(r.log().notes.empty());
    EXPECT_EQ(r.log().notes[0].text,
              "The protocol sequence ncacn_ip_tcp (TCP/IP) is not supported or available on this "
              "machine");
}

TEST(Remote, NothingKnownNeedsBothBeforeContinue) {
    // No protocols are set for this run, and the list then offers one entry, which the final
    // command line shows to be ncacn_ip_tcp.
    RemoteRun r;
    whenShown([&](frmRemoteServerDetails& d) {
        EXPECT_EQ(d.heightInTwips(), 4545);
        EXPECT_EQ(top(d, d.cmdOK), 3930);
        d.txtNetworkAddress->setText("srv");
        EXPECT_FALSE(d.cmdOK->isEnabled());
        ASSERT_EQ(d.cboNetworkProtocol->count(), 1);
        d.cboNetworkProtocol->setCurrentIndex(0);
        EXPECT_TRUE(d.cmdOK->isEnabled());
        // Clearing the field again shows that the button follows later changes too, and is not
        // merely switched on once.
        d.txtNetworkAddress->clear();
        EXPECT_FALSE(d.cmdOK->isEnabled());
        d.txtNetworkAddress->setText("srv2");
        d.cmdOK->click();
    });
    installer::RegisterRemoteComponent(r.run(), "C:\\APP\\SRV.QXR",
                                       {"C:\\APP\\SRV.QXR", "$(REMOTE)", "", "", 3});
    EXPECT_NE(r.commandLine().find("/s \"srv2\" /p ncacn_ip_tcp /a 3"), std::string::npos)
        << r.commandLine();
}

TEST(Remote, AnAddressWithADoubleQuoteFromTheSetupListIsAskedFor) {
    RemoteRun r("", {"OK"});
    whenShown([&](frmRemoteServerDetails& d) {
        EXPECT_TRUE(d.txtNetworkAddress->isVisible());
        d.txtNetworkAddress->setText("clean");
        d.cmdOK->click();
    });
    // Placed between quotes on the command line, this address would end them early and make /x an
    // argument of its own. It is treated as unknown, so the dialog asks for the address although
    // the setup list gave one.
    installer::RegisterRemoteComponent(
        r.run(), "C:\\APP\\SRV.QXR",
        {"C:\\APP\\SRV.QXR", "$(REMOTE)", "a\" /x \"b", "ncacn_ip_tcp", 1});
    ASSERT_EQ(r.boxes().size(), 1u);
    EXPECT_EQ(r.boxes()[0].text.substr(0, 48), "A network address may not contain a double quote");
    EXPECT_NE(r.commandLine().find("/s \"clean\""), std::string::npos) << r.commandLine();
}

TEST(Remote, TheSetupListsValuesNeverBecomeFurtherArguments) {
    // A protocol of more than one word (it is written unquoted) is no
    // protocol sequence: the user chooses one instead; an address ending in
    // backslashes keeps them without ending its quotes early.
    RemoteRun r;
    whenShown([&](frmRemoteServerDetails& d) {
        EXPECT_FALSE(d.txtNetworkAddress->isVisible());
        d.cboNetworkProtocol->setCurrentIndex(0);
        d.cmdOK->click();
    });
    installer::RegisterRemoteComponent(
        r.run(), "C:\\APP\\SRV.QXR",
        {"C:\\APP\\SRV.QXR", "$(REMOTE)", "\\\\srv\\", "ncacn_ip_tcp /t \"C:\\X.TLB\"", 1});
    // A quote right after a backslash would be read as part of the argument. The recorded address
    // still ends in its one backslash, and /p follows as a separate argument, so the quoting held.
    EXPECT_EQ(installertest::readFile(r.record),
              "/s\n\\\\srv\\\n/p\nncacn_ip_tcp\n/a\n1\n/nologo\n/t\nC:\\APP\\SRV.TLB\n"
              "C:\\APP\\SRV.QXR\n");
    EXPECT_TRUE(r.boxes().empty());
    ASSERT_FALSE(r.log().warnings.empty());
    // The text appears twice because the message gives the sequence and then its name, and no
    // entry of the setup list supplies a name for this one.
    EXPECT_EQ(r.log().warnings[0].text,
              "The protocol sequence 'ncacn_ip_tcp /t \"C:\\X.TLB\"' ('ncacn_ip_tcp /t "
              "\"C:\\X.TLB\"') is invalid");
}

TEST(Remote, AGivenProtocolThatCannotBeUsedHereIsWarnedAbout) {
    RemoteRun r("", {"OK"});
    // The capitals still find the entry "NetBIOS", so the match ignores case, while the command
    // line keeps the spelling it was given. Both values are known, so no dialog function is set
    // up.
    installer::RegisterRemoteComponent(r.run(), "C:\\APP\\SRV.QXR",
                                       {"C:\\APP\\SRV.QXR", "$(REMOTE)", "s", "NCACN_NB_NB", 1});
    ASSERT_EQ(r.boxes().size(), 1u);
    EXPECT_EQ(r.boxes()[0].text,
              "This application will not be able to access the remote component 'Plinkwell "
              "Server' until the protocol 'NetBIOS' is installed.");
    // 0x41 is the information icon, 0x40, with the OK and Cancel buttons, 1.
    EXPECT_EQ(r.boxes()[0].flags, 0x41u);
    // OK goes on: the component is registered anyway.
    EXPECT_NE(r.commandLine().find("/p NCACN_NB_NB"), std::string::npos);
}

TEST(Remote, NoUsableProtocolEndsTheRun) {
    // The one sequence available here is not among the two in the setup list, so nothing could be
    // offered and the run ends before a dialog is needed.
    RemoteRun r("[Rpc]\nProtocolSequences=ncacn_np\n");
    try {
        installer::RegisterRemoteComponent(r.run(), "C:\\APP\\SRV.QXR",
                                           {"C:\\APP\\SRV.QXR", "$(REMOTE)", "", "", 1});
        ADD_FAILURE() << "the run did not end";
    } catch (const Quit& q) {
        EXPECT_EQ(q.reason, installer::QuitFatal);
    }
    const auto boxes = r.boxes();
    // The first two boxes are fixed by this test; ending the run may show more after them.
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text,
              "None of the protocols needed by this application appear to be available or "
              "installed on this machine.");
    EXPECT_EQ(boxes[1].text,
              "In order to run Setup successfully, you will need to first install one of the "
              "following network protocol sequences: \n\n\tTCP/IP\n\tNetBIOS");
    EXPECT_EQ(r.commandLine(), "<none>");
}

TEST(Remote, AToolThatCannotRunEndsTheRun) {
    RemoteRun r;
    // The constructor has just installed the tool, so it is removed again here. Address and
    // protocol are both valid, which leaves starting the program as the step that fails.
    r.machine().deleteFile(r.state().WinSysDir + "CLIREG32.EXE");
    try {
        installer::RegisterRemoteComponent(
            r.run(), "C:\\APP\\SRV.QXR", {"C:\\APP\\SRV.QXR", "$(REMOTE)", "s", "ncacn_ip_tcp", 1});
        ADD_FAILURE() << "the run did not end";
    } catch (const Quit& q) {
        EXPECT_EQ(q.reason, installer::QuitFatal);
    }
    // The message names the bare program, without its directory or arguments.
    EXPECT_EQ(r.boxes()[0].text,
              "Windows was unable to run the program 'CLIREG32.EXE'.  Your system may be low on "
              "memory, or the program may not have been found.");
}

}  // namespace
