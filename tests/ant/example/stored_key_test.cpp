// The example's look for a stored key: a registry it could not read is no
// answer, never "nothing stored", so the example's key is not written over
// the stored one.
#include "ant/example/stored_key.h"

#include "platform/paths.h"
#include "tests/support/starved.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using kivo::test::Starve;
using senvoy_example::Stored;
using senvoy_example::storedString;

constexpr const char* kKey = "Software\\Kivo\\Senvoy";
constexpr ce::reg::Root kRoot = ce::reg::Root::LocalMachine;

// The registry as another process leaves it, read here for the first time:
// this process last found no registry at all (and holds none of it open),
// then the other one put the file in place.
void writtenByAnotherProcess()
{
    const std::string path = ce::deviceRoot() + "/registry.txt";
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_EQ(std::remove(path.c_str()), 0);
    ASSERT_FALSE(ce::reg::keyExists(kRoot, kKey));
    std::ofstream(path + ".new", std::ios::binary) << text;
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
}

TEST(StoredKey, AReadThatFailedIsNeitherStoredNorMissing)
{
    kivo::test::TempDeviceRoot root;
    ASSERT_TRUE(ce::reg::setString(kRoot, kKey, "NetworkKey1", "0102030405060708"));
    const struct {
        Starve how;
        Stored stored; // NetworkKey1, stored
        Stored missing; // NetworkKey2, never stored
    } cases[] = {
        { Starve::No, Stored::Yes, Stored::No },
        { Starve::OneFree, Stored::Yes, Stored::No },
        { Starve::NoneFree, Stored::CannotTell, Stored::CannotTell },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kivo::test::starveName(c.how));
        for (const char* name : { "NetworkKey1", "NetworkKey2" }) {
            SCOPED_TRACE(name);
            writtenByAnotherProcess();
            Stored seen = Stored::No;
            {
                kivo::test::DescriptorStarve starve(c.how);
                ASSERT_TRUE(starve.ok()) << starve.why();
                seen = storedString(kRoot, kKey, name);
            }
            EXPECT_EQ(seen, std::string(name) == "NetworkKey1" ? c.stored : c.missing);
        }
    }
}

} // namespace
