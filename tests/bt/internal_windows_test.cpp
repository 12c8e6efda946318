// KivoBT's own windows that take the internal messages keep those that carry
// this process's addresses from the instant another process can reach them:
// the guard is checked at that instant, not raced for afterwards.
#include "bt/core/dlg_kivobt.h"
#include "bt/ui/dlg_settings.h"
#include "bt/ui/phone_connection.h"
#include "platform/debug.h"
#include "platform/dialogs/services.h"
#include "platform/wm_state.h"
#include "tests/bt/bt_test_support.h"
#include "tests/bt/ui/ui_test_support.h"
#include "tests/support/starved.h"

#include <QString>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace kivo::bt::test {
namespace {

class InternalWindows : public CoreFixture {
protected:
    void SetUp() override
    {
        app();
        installTemplate();
        CoreFixture::SetUp();
    }
    void TearDown() override
    {
        ce::setWindowCreatedHookForTests(nullptr);
        CoreFixture::TearDown();
    }
};

TEST_F(InternalWindows, KeepTheirAddressMessagesFromTheInstantTheyCanBeFound)
{
    std::vector<std::string> checked;
    ce::setWindowCreatedHookForTests([&](ce::HWND h) {
        const std::string title = ce::getWindowTitle(h);
        EXPECT_EQ(ce::findWindow(nullptr, title.c_str()), h) << title << " cannot be found yet";
        const auto window = ce::wm::localWindow(h);
        ASSERT_NE(window, nullptr);
        for (ce::UINT m : InternalAddressMessages())
            EXPECT_FALSE(ce::wm::takesFromOtherProcesses(*window, m, 0)) // kept from creation: before any post
                << title << " takes " << ce::getRegisteredMessageName(m) << " from another process";
        checked.push_back(title);
    });
    {
        PhoneConnection phone;
        ASSERT_TRUE(phone.create());
        phone.destroyWindow();
    }
    {
        CDlgSettings settings; // one of the internal screens
        ASSERT_TRUE(settings.create());
        settings.destroyWindow();
    }
    ce::setWindowCreatedHookForTests(nullptr);
    EXPECT_EQ(checked, (std::vector<std::string> { kPhoneWindowTitle, "CDlgSettings" }));
}

// A client's register or unregister, as it sends it: its window title in
// UTF-16 with its terminator.
std::vector<uint8_t> titleRecord(const std::string& title)
{
    const std::u16string text = QString::fromStdString(title).toStdU16String();
    std::vector<uint8_t> record((text.size() + 1) * 2, 0);
    std::memcpy(record.data(), text.data(), text.size() * 2);
    return record;
}

bool isRegistered(ce::HWND h)
{
    const auto list = ClientWindows();
    return std::find(list.begin(), list.end(), h) != list.end();
}

// A client's registration whose window cannot be looked up at the moment
// (the manager short of descriptors) is not dropped as one from a window
// that is not there: it waits, and is made once the lookup can look, its
// client's requests in the order it sent them.
TEST_F(InternalWindows, ARegistrationThatCannotBeLookedUpNowIsMadeOnceItCan)
{
    kivo::test::PipedProgram client;
    ASSERT_TRUE(client.start("btclient", { "Late Client" }));
    ce::HWND h = nullptr;
    ASSERT_TRUE(kivo::test::waitUntil([&] { return (h = ce::findWindow(nullptr, "Late Client")) != nullptr; }, 60000));
    ce::dlg::useSteppedClock(true);
    CDlgKivoBT manager;
    std::vector<uint8_t> record = titleRecord("Late Client");
    auto registered = [&] { return isRegistered(h); };
    ce::COPYDATASTRUCT reg { WM_BTIN_REGISTER, ce::DWORD(record.size()), record.data() };
    ce::COPYDATASTRUCT unreg { WM_BTIN_UNREGISTER, ce::DWORD(record.size()), record.data() };
    for (kivo::test::Starve how : { kivo::test::Starve::No, kivo::test::Starve::NoneFree }) {
        SCOPED_TRACE(kivo::test::starveName(how));
        {
            kivo::test::DescriptorStarve starve(how);
            ASSERT_TRUE(starve.ok()) << starve.why();
            manager.OnCopyData(&reg);
            manager.OnCopyData(&unreg);
            manager.OnCopyData(&reg);
        }
        // Starved, nothing was looked up: all three wait their turn.
        EXPECT_EQ(registered(), how == kivo::test::Starve::No);
        ce::dlg::stepClock(1000);
        EXPECT_TRUE(registered());
        manager.OnCopyData(&unreg);
        EXPECT_FALSE(registered());
    }
    ce::dlg::useSteppedClock(false);
}

// The manager's registrations on the stepped clock, its log lines noted.
class Registrations : public InternalWindows {
protected:
    void SetUp() override
    {
        InternalWindows::SetUp();
        ce::dlg::useSteppedClock(true);
        manager = std::make_unique<CDlgKivoBT>();
        // The sanitizer's type check needs a descriptor the first time it
        // meets the manager's type: met here, with some to spare, rather
        // than in a row made short of them (as when these tests run alone).
        ask(false, "Nobody");
        m_hook = ce::addDebugOutputHook([this](const std::string& line) {
            std::lock_guard<std::mutex> l(m_logLock);
            m_log += line;
        });
    }
    void TearDown() override
    {
        manager.reset();
        ce::removeDebugOutputHook(m_hook);
        ce::dlg::useSteppedClock(false);
        InternalWindows::TearDown();
    }
    void ask(bool registering, const std::string& title)
    {
        std::vector<uint8_t> record = titleRecord(title);
        ce::COPYDATASTRUCT cds { registering ? WM_BTIN_REGISTER : WM_BTIN_UNREGISTER, ce::DWORD(record.size()),
            record.data() };
        manager->OnCopyData(&cds);
    }
    std::string log()
    {
        std::lock_guard<std::mutex> l(m_logLock);
        return m_log;
    }
    // Another process's client window, titled title.
    ce::HWND startClient(kivo::test::PipedProgram& program, const std::string& title)
    {
        ce::HWND h = nullptr;
        if (program.start("btclient", { title }))
            kivo::test::waitUntil([&] { return (h = ce::findWindow(nullptr, title.c_str())) != nullptr; }, 60000);
        return h;
    }

    std::unique_ptr<CDlgKivoBT> manager;

private:
    int m_hook = 0;
    std::mutex m_logLock;
    std::string m_log;
};

// A client whose window can never be looked up (the manager short of
// descriptors for good) neither holds back the clients after it nor waits
// for ever: it is dropped after about 10 s, and the log names it.
TEST_F(Registrations, OneThatCannotBeLookedUpHoldsNoOtherAndIsDroppedAfterTenSeconds)
{
    ce::HWND live = ce::createWindow("BtTest", "Live Client", nullptr);
    ASSERT_NE(live, nullptr);
    const std::string dropped = "registration of Unseen Client dropped";
    bool liveAtOnce = false;
    std::string logAt9s;
    {
        kivo::test::DescriptorStarve starve(kivo::test::Starve::NoneFree);
        ASSERT_TRUE(starve.ok()) << starve.why();
        ask(true, "Unseen Client"); // not there, and the directory cannot be read
        ask(true, "Live Client"); // this process's window, found without it
        liveAtOnce = isRegistered(live);
        ce::dlg::stepClock(9000);
        logAt9s = log();
        ce::dlg::stepClock(1400);
    }
    EXPECT_TRUE(liveAtOnce);
    EXPECT_EQ(kivo::test::countOf(logAt9s, dropped), 0u) << logAt9s;
    EXPECT_EQ(kivo::test::countOf(log(), dropped), 1u) << log();
    EXPECT_EQ(ClientWindows(), (std::vector<ce::HWND> { client.hwnd(), live }));
    ce::destroyWindow(live);
}

// A client that ended while its unregister waited for a lookup: the
// unregister then finds no window, and the handle it left gives its place
// back.
TEST_F(Registrations, AnUnregisterWhoseClientEndedWhileItWaitedFreesItsPlace)
{
    kivo::test::PipedProgram program;
    ce::HWND h = startClient(program, "Ending Client");
    ASSERT_NE(h, nullptr);
    ask(true, "Ending Client");
    ASSERT_TRUE(isRegistered(h));
    {
        kivo::test::DescriptorStarve starve(kivo::test::Starve::NoneFree);
        ASSERT_TRUE(starve.ok()) << starve.why();
        ask(false, "Ending Client");
    }
    EXPECT_TRUE(isRegistered(h)) << "settled before its lookup could look";
    program.kill();
    ce::dlg::stepClock(200);
    EXPECT_FALSE(isRegistered(h));
    EXPECT_EQ(ClientWindows(), (std::vector<ce::HWND> { client.hwnd() }));
}

// A full table whose clients ended without unregistering takes a new
// client in their places; a client whose window cannot be looked at now
// (another process's, the manager short of descriptors) keeps its place.
TEST_F(Registrations, AFullTableGivesTheirPlacesToANewClientOnceItsClientsAreGone)
{
    kivo::test::PipedProgram program;
    ce::HWND other = startClient(program, "Other Client");
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(RegisterClientWindow(other));
    std::vector<ce::HWND> gone;
    while (ClientWindows().size() < size_t(kMaxClients)) {
        gone.push_back(ce::createWindow("BtTest", "Gone Client " + std::to_string(gone.size()), nullptr));
        ASSERT_TRUE(RegisterClientWindow(gone.back()));
    }
    for (ce::HWND g : gone)
        ce::destroyWindow(g);
    ce::HWND fresh = ce::createWindow("BtTest", "New Client", nullptr);
    {
        kivo::test::DescriptorStarve starve(kivo::test::Starve::NoneFree);
        ASSERT_TRUE(starve.ok()) << starve.why();
        ask(true, "New Client");
    }
    EXPECT_EQ(ClientWindows(), (std::vector<ce::HWND> { client.hwnd(), other, fresh }));
    ce::destroyWindow(fresh);
}

} // namespace
} // namespace kivo::bt::test
