// KivoBT's own windows that take the internal messages keep those that carry
// this process's addresses from the instant another process can reach them:
// the guard is checked at that instant, not raced for afterwards.
#include "bt/core/dlg_kivobt.h"
#include "bt/ui/dlg_settings.h"
#include "bt/ui/phone_connection.h"
#include "platform/dialogs/services.h"
#include "platform/wm_state.h"
#include "tests/bt/bt_test_support.h"
#include "tests/bt/ui/ui_test_support.h"
#include "tests/support/starved.h"

#include <algorithm>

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

// A client's registration whose window cannot be looked up at the moment
// (the manager short of descriptors) is not dropped as one from a window
// that is not there: it waits, and is made once the lookup can look, in the
// order the clients asked.
TEST_F(InternalWindows, ARegistrationThatCannotBeLookedUpNowIsMadeOnceItCan)
{
    kivo::test::PipedProgram client;
    ASSERT_TRUE(client.start("btclient", { "Late Client" }));
    ce::HWND h = nullptr;
    ASSERT_TRUE(kivo::test::waitUntil([&] { return (h = ce::findWindow(nullptr, "Late Client")) != nullptr; }, 60000));
    ce::dlg::useSteppedClock(true);
    CDlgKivoBT manager;
    const std::u16string title = u"Late Client";
    std::vector<uint8_t> record((title.size() + 1) * 2, 0);
    std::memcpy(record.data(), title.data(), title.size() * 2);
    auto registered = [&] {
        const auto list = ClientWindows();
        return std::find(list.begin(), list.end(), h) != list.end();
    };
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

} // namespace
} // namespace kivo::bt::test
