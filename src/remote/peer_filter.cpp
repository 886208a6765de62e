/*
 * Turns a text list of addresses and CIDR ranges into a filter and tests connecting peers against
 * it. Parse cuts the list at separators and hands each entry to ParseRange, which checks it
 * strictly and stores it as 16 network bytes with a prefix counted over 128 bits. Allows converts
 * a peer to the same 16-byte form, so a single prefix comparison covers IPv4 and IPv6. That only
 * works while both sides go through MappedBytes and the stored host bits are cleared.
 * ParseBindAddress shares the strict address check but yields one address instead of a filter.
 */
#include "remote/peer_filter.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr unsigned IPV4_BITS = 32;
constexpr unsigned IPV6_BITS = 128;
// Where the IPv4 address starts in its IPv4-mapped IPv6 form (::ffff:a.b.c.d).
constexpr unsigned MAPPED_IPV4_OFFSET_BITS = IPV6_BITS - IPV4_BITS;
constexpr std::size_t MAPPED_IPV4_OFFSET = MAPPED_IPV4_OFFSET_BITS / 8;

// Spelled out instead of calling std::isspace, so the result depends neither on the locale nor on
// the sign of char.
bool IsSeparator(char c) {
  return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool IsBlank(char c) {
  return c != ',' && IsSeparator(c);
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// Callers may pass nullptr when they only need to know that parsing failed; the text is then
// dropped.
void SetError(std::string* error, std::string text) {
  if (error != nullptr) {
    *error = std::move(text);
  }
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// An address as written: IPv4 only in its four dotted decimal numbers (0 to 255, no leading
// zero), IPv6 as the system reads it. Windows' parser also takes "10.0.0" or "10" for an
// address, which in a list of who may drive a laser would let in a peer nobody named.
std::optional<asio::ip::address> StrictAddress(std::string_view text) {
  asio::error_code ec;
  // A colon occurs in every IPv6 text and in no dotted IPv4 text, so it alone picks the parser.
  if (text.find(':') != std::string_view::npos) {
    const asio::ip::address address = asio::ip::make_address(std::string(text), ec);
    return ec ? std::nullopt : std::optional(address);
  }
  int parts = 0;
  std::size_t at = 0;
  // The bound is <= so that an empty last part is still looked at: in "1.2.3." the scan reaches at
  // == 6 == size, finds an empty part and refuses the text. After a proper last part, dot is the
  // text size and at passes it, which ends the loop.
  while (at <= text.size()) {
    const std::size_t dot = std::min(text.find('.', at), text.size());
    const std::string_view part = text.substr(at, dot - at);
    const bool digits = !part.empty() && part.size() <= 3 &&
                        std::all_of(part.begin(), part.end(), [](char c) {
                          return c >= '0' && c <= '9';
                        });
    // The digits test must come first: it guarantees one to three digits, so part[0] exists and
    // std::stoi can neither throw nor overflow. "0" passes, "010" does not (some parsers read it
    // as octal), and "256" fails the upper bound.
    if (!digits || (part.size() > 1 && part[0] == '0') || std::stoi(std::string(part)) > 255) {
      return std::nullopt;
    }
    ++parts;
    at = dot + 1;
  }
  if (parts != 4) {
    return std::nullopt;
  }
  const asio::ip::address address = asio::ip::make_address_v4(std::string(text), ec);
  return ec ? std::nullopt : std::optional(address);
}

// The address in the IPv6 space: an IPv4 address as its IPv4-mapped form, in which a dual-stack
// socket reports IPv4 peers, so that both spellings of one peer are the same bytes.
std::array<std::uint8_t, 16> MappedBytes(const asio::ip::address& address) {
  if (address.is_v6()) {
    return address.to_v6().to_bytes();
  }
  return asio::ip::make_address_v6(asio::ip::v4_mapped, address.to_v4()).to_bytes();
}

// Compares the leading prefix bits: whole bytes first, then the remaining bits under a mask. For
// prefix 100 that is 12 whole bytes and the top 4 bits of byte 12 (mask 0xF0).
bool SamePrefix(const std::array<std::uint8_t, 16>& a, const std::array<std::uint8_t, 16>& b,
                unsigned prefix) {
  const std::size_t wholeBytes = prefix / 8;
  if (!std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(wholeBytes), b.begin())) {
    return false;
  }
  const unsigned restBits = prefix % 8;
  // Also keeps prefix 128 in bounds: wholeBytes is then 16, one past the last byte, and must not
  // be used as an index below.
  if (restBits == 0) {
    return true;
  }
  const auto mask = static_cast<std::uint8_t>(0xFF << (8 - restBits));
  return (a[wholeBytes] & mask) == (b[wholeBytes] & mask);
}

void ClearHostBits(std::array<std::uint8_t, 16>& bytes, unsigned prefix) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned bitsBefore = static_cast<unsigned>(8 * i);
    if (bitsBefore >= prefix) {
      bytes[i] = 0;
    } else if (prefix - bitsBefore < 8) {
      bytes[i] = static_cast<std::uint8_t>(bytes[i] & (0xFF << (8 - (prefix - bitsBefore))));
    }
  }
}

std::optional<unsigned> ParsePrefixLength(std::string_view text, unsigned maxBits) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || text.size() > 3 || ec != std::errc() || ptr != end || value > maxBits) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// One bad entry rejects the whole list, so a caller never gets a filter with only part of the
// ranges. Runs of separators count as one, and *error is left untouched on success.
std::optional<PeerFilter> PeerFilter::Parse(std::string_view list, std::string* error) {
  PeerFilter filter;
  std::size_t at = 0;
  while (at < list.size()) {
    if (IsSeparator(list[at])) {
      ++at;
      continue;
    }
    const auto end =
        std::find_if(list.begin() + static_cast<std::ptrdiff_t>(at), list.end(), IsSeparator);
    const std::size_t length = static_cast<std::size_t>(end - list.begin()) - at;
    const std::optional<Range> range = ParseRange(list.substr(at, length), error);
    if (!range) {
      return std::nullopt;
    }
    filter.ranges_.push_back(*range);
    at += length;
  }
  return filter;
}

std::optional<PeerFilter::Range> PeerFilter::ParseRange(std::string_view entry,
                                                        std::string* error) {
  const std::size_t slash = entry.find('/');
  // Without a slash, slash is npos and substr returns the whole entry.
  const std::string_view addressText = entry.substr(0, slash);
  // asio takes an unknown interface name for scope 0, so any text after a '%' would pass.
  if (addressText.find('%') != std::string_view::npos) {
    SetError(error, Quoted(entry) +
                        ": an IPv6 scope id cannot be allowed (the list names addresses, "
                        "not interfaces)");
    return std::nullopt;
  }
  const std::optional<asio::ip::address> parsed = StrictAddress(addressText);
  if (!parsed) {
    SetError(error, Quoted(entry) + " is not an IPv4 or IPv6 address or range");
    return std::nullopt;
  }
  const asio::ip::address address = *parsed;
  const unsigned familyBits = address.is_v4() ? IPV4_BITS : IPV6_BITS;
  // An entry without a slash is a single address: the full 32 or 128 bits must match.
  std::optional<unsigned> prefix = familyBits;
  if (slash != std::string_view::npos) {
    prefix = ParsePrefixLength(entry.substr(slash + 1), familyBits);
  }
  if (!prefix) {
    SetError(error, Quoted(entry) + ": the prefix length of an " +
                        (address.is_v4() ? "IPv4 range is a number from 0 to 32"
                                         : "IPv6 range is a number from 0 to 128"));
    return std::nullopt;
  }
  Range range;
  range.network = MappedBytes(address);
  range.prefix = address.is_v4() ? MAPPED_IPV4_OFFSET_BITS + *prefix : *prefix;
  range.ipv4 = address.is_v4() ||
               (address.to_v6().is_v4_mapped() && range.prefix >= MAPPED_IPV4_OFFSET_BITS);
  ClearHostBits(range.network, range.prefix);
  return range;
}

bool PeerFilter::Allows(const asio::ip::address& peer) const {
  if (AllowsAny()) {
    return true;
  }
  const std::array<std::uint8_t, 16> bytes = MappedBytes(peer);
  return std::any_of(ranges_.begin(), ranges_.end(), [&bytes](const Range& range) {
    return SamePrefix(bytes, range.network, range.prefix);
  });
}

std::string PeerFilter::RangeText(const Range& range) {
  std::string text;
  unsigned prefix = range.prefix;
  unsigned familyBits = IPV6_BITS;
  if (range.ipv4) {
    asio::ip::address_v4::bytes_type v4{};
    std::copy(range.network.begin() + MAPPED_IPV4_OFFSET, range.network.end(), v4.begin());
    text = asio::ip::address_v4(v4).to_string();
    prefix -= MAPPED_IPV4_OFFSET_BITS;
    familyBits = IPV4_BITS;
  } else {
    text = asio::ip::address_v6(range.network).to_string();
  }
  if (prefix != familyBits) {
    text += "/" + std::to_string(prefix);
  }
  return text;
}

std::string PeerFilter::Text() const {
  if (AllowsAny()) {
    return "any";
  }
  std::string text;
  for (const Range& range : ranges_) {
    text += (text.empty() ? "" : ", ") + RangeText(range);
  }
  return text;
}

// Works on the whole trimmed text, so a list or a range is refused. Unlike ParseRange it has no
// check of its own for an IPv6 scope id.
std::optional<asio::ip::address> ParseBindAddress(std::string_view text, std::string* error) {
  text = TrimBlanks(text);
  if (text.empty()) {
    return asio::ip::address_v4::any();
  }
  const std::optional<asio::ip::address> address = StrictAddress(text);
  if (!address) {
    SetError(error, Quoted(text) + " is not one IPv4 or IPv6 address");
    return std::nullopt;
  }
  return address;
}
