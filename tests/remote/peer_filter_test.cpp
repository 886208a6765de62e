// Which peers the remote-control ports let in, and on which address they listen.
#include "remote/peer_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

asio::ip::address Address(const std::string& text) {
  return asio::ip::make_address(text);
}

// For lists that must parse. It returns a value, so it can't use ASSERT_TRUE; a refused list is
// reported with its error and the test goes on with the fallback below.
PeerFilter Parsed(std::string_view list) {
  std::string error;
  const std::optional<PeerFilter> filter = PeerFilter::Parse(list, &error);
  EXPECT_TRUE(filter.has_value()) << list << ": " << error;
  // The argument of value_or is evaluated on every call, also when the list parsed, so every test
  // that uses this helper relies on the empty list being accepted.
  return filter.value_or(*PeerFilter::Parse("", nullptr));
}

TEST(PeerFilter, AnEmptyListAllowsAnyPeer) {
  // Separators alone make no entry, so " , ,"  counts as empty and not as a list of blank
  // addresses.
  for (const std::string_view list : {"", " ", " \t\r\n", ",", " , ,"}) {
    const PeerFilter filter = Parsed(list);
    EXPECT_TRUE(filter.AllowsAny()) << '"' << list << '"';
    EXPECT_TRUE(filter.Allows(Address("203.0.113.9")));
    EXPECT_TRUE(filter.Allows(Address("2001:db8::1")));
    EXPECT_EQ(filter.Text(), "any");
  }
}

TEST(PeerFilter, AllowsExactlyThePeersInItsRanges) {
  struct Case {
    std::string_view list;
    std::vector<std::string> allowed;
    std::vector<std::string> refused;
  };
  const Case cases[] = {
      {"10.0.0.7", {"10.0.0.7", "::ffff:10.0.0.7"}, {"10.0.0.6", "10.0.0.8", "::a00:7", "::1"}},
      {"192.168.1.0/24",
       {"192.168.1.0", "192.168.1.255", "::ffff:192.168.1.42"},
       {"192.168.0.255", "192.168.2.0", "fd00::c0a8:101"}},
      // Host bits set: the range the address lies in.
      {"192.168.1.7/24", {"192.168.1.200"}, {"192.168.2.7"}},
      // A prefix that ends inside a byte.
      {"172.16.0.0/12", {"172.16.0.1", "172.31.255.255"}, {"172.15.255.255", "172.32.0.0"}},
      {"0.0.0.0/0", {"1.2.3.4", "::ffff:8.8.8.8"}, {"::1", "2001:db8::1"}},
      {"::1", {"::1"}, {"127.0.0.1", "::2"}},
      {"fd00::/8", {"fd00::1", "fdff:ffff::1"}, {"fe00::1", "fc00::1", "10.0.0.1"}},
      {"2001:db8:0:1::/63", {"2001:db8:0:1::5", "2001:db8::9"}, {"2001:db8:0:2::1"}},
      // An IPv4-mapped entry is the IPv4 address; ::ffff:0:0/96 is every IPv4 peer.
      {"::ffff:10.1.2.3", {"10.1.2.3"}, {"10.1.2.4"}},
      {"::ffff:0:0/96", {"198.51.100.1", "::ffff:1.1.1.1"}, {"::1"}},
      {"::/0", {"2001:db8::1", "::1", "10.0.0.1"}, {}},
      // Several entries, separated by commas and/or white space.
      {" 10.0.0.7,\t192.168.5.0/24\n::1 , fd00::/8 ",
       {"10.0.0.7", "192.168.5.9", "::1", "fd12::3"},
       {"10.0.0.8", "192.168.6.1", "::2", "127.0.0.1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const PeerFilter filter = Parsed(c.list);
    EXPECT_FALSE(filter.AllowsAny());
    for (const std::string& peer : c.allowed) {
      EXPECT_TRUE(filter.Allows(Address(peer))) << peer;
    }
    for (const std::string& peer : c.refused) {
      EXPECT_FALSE(filter.Allows(Address(peer))) << peer;
    }
  }
}

// A link-local peer carries its interface; the filter matches the address alone.
TEST(PeerFilter, APeersScopeIdDoesNotMatter) {
  // The scope is part of the address value and counts when asio compares two addresses, so the
  // match has to rest on the address bytes.
  asio::ip::address_v6 peer = asio::ip::make_address_v6("fe80::1");
  peer.scope_id(3);
  EXPECT_TRUE(Parsed("fe80::/10").Allows(peer));
  EXPECT_FALSE(Parsed("fd00::/8").Allows(peer));
}

TEST(PeerFilter, TextIsTheNormalisedList) {
  struct Case {
    std::string_view list;
    std::string text;
  };
  const Case cases[] = {
      {"10.0.0.7", "10.0.0.7"},
      {"10.0.0.7/32", "10.0.0.7"},
      {"192.168.1.7/24", "192.168.1.0/24"},
      {"172.20.1.1/12", "172.16.0.0/12"},
      {"0.0.0.0/0", "0.0.0.0/0"},
      {"FD00:0:0::1/8", "fd00::/8"},
      {"2001:0db8:0000::0001", "2001:db8::1"},
      {"::ffff:10.1.2.3", "10.1.2.3"},
      {"::ffff:10.1.2.3/120", "10.1.2.0/24"},
      {"::1/128", "::1"},
      {"10.0.0.7,, ::1\t192.168.0.0/16", "10.0.0.7, ::1, 192.168.0.0/16"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parsed(c.list).Text(), c.text) << c.list;
  }
}

TEST(PeerFilter, AMalformedListIsRefusedNamingTheEntry) {
  struct Case {
    std::string_view list;
    std::string error;  // a part of the message
  };
  const Case cases[] = {
      {"10.0.0.300", "\"10.0.0.300\" is not an IPv4 or IPv6 address"},
      // Forms some systems' parsers take for an address (10.0.0.0, 10.0.0.10, 8.0.0.0 octal):
      // refused everywhere, so a list means the same on every platform.
      {"10.0.0", "\"10.0.0\" is not"},
      {"10", "\"10\" is not"},
      {"10.0.0.010", "\"10.0.0.010\" is not"},
      {"10.0.0.1.", "\"10.0.0.1.\" is not"},
      {"1.2.3.4.5", "\"1.2.3.4.5\" is not"},
      {"localhost", "\"localhost\" is not"},
      {"10.0.0.7 10.0.0.8; 10.0.0.9", "\"10.0.0.8;\" is not"},
      {"192.168.1.0/33",
       "\"192.168.1.0/33\": the prefix length of an IPv4 range is a number "
       "from 0 to 32"},
      {"fd00::/129",
       "\"fd00::/129\": the prefix length of an IPv6 range is a number from 0 "
       "to 128"},
      {"10.0.0.0/", "\"10.0.0.0/\": the prefix length"},
      {"10.0.0.0/-1", "\"10.0.0.0/-1\": the prefix length"},
      {"10.0.0.0/8x", "\"10.0.0.0/8x\": the prefix length"},
      {"10.0.0.0/8/8", "\"10.0.0.0/8/8\": the prefix length"},
      {"10.0.0.0/0008", "\"10.0.0.0/0008\": the prefix length"},
      {"/8", "\"/8\" is not"},
      {"fe80::1%eth0", "\"fe80::1%eth0\": an IPv6 scope id cannot be allowed"},
      {"fe80::1%1/64", "\"fe80::1%1/64\": an IPv6 scope id"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(PeerFilter::Parse(c.list, &error).has_value()) << c.list;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.list << ": " << error;
    // The error text is optional: without a place for it the list is refused just the same.
    EXPECT_FALSE(PeerFilter::Parse(c.list, nullptr).has_value()) << c.list;
  }
}

TEST(BindAddress, EmptyIsEveryIPv4AddressAndAnythingElseOneAddress) {
  struct Case {
    std::string_view text;
    std::string address;
  };
  // Blank text means all IPv4 addresses, not "::", which has to be written out. Blanks around an
  // address are dropped.
  const Case cases[] = {
      {"", "0.0.0.0"},
      {" \t", "0.0.0.0"},
      {"0.0.0.0", "0.0.0.0"},
      {"127.0.0.1", "127.0.0.1"},
      {" 192.168.1.5 ", "192.168.1.5"},
      {"::", "::"},
      {"::1", "::1"},
      {"FD00::1", "fd00::1"},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<asio::ip::address> address = ParseBindAddress(c.text, &error);
    // ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(address.has_value()) << c.text << ": " << error;
    EXPECT_EQ(address->to_string(), c.address) << c.text;
  }
  // A list or a range is fine for the peer filter but not here, where one address is needed.
  for (const std::string_view bad : {"localhost", "10.0.0.0/8", "10.0.0.1,10.0.0.2", "1.2.3",
                                     "10.0.0.1 10.0.0.2", "256.0.0.1"}) {
    std::string error;
    EXPECT_FALSE(ParseBindAddress(bad, &error).has_value()) << bad;
    // The message quotes the text as a whole, also where it holds two addresses, unlike the
    // filter's, which names the single entry.
    EXPECT_NE(error.find("\"" + std::string(bad) + "\" is not one IPv4 or IPv6 address"),
              std::string::npos)
        << error;
  }
}

}  // namespace
