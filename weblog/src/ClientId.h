#pragma once
// The Measurement Protocol client id of this machine: processor signature, the system volume's
// serial and the first PCI or wireless adapter's address, in upper-case hexadecimal.
#include <string>

namespace kv::weblog {

std::string MakeClientId();

// The parts, for tests: the adapter address from a sysfs net class folder ("" when none
// qualifies), and the id from given parts.
std::string FirstQualifyingAdapterAddress(const std::string& sysClassNet);
std::string ComposeClientId(unsigned edx, unsigned eax, bool haveSerial, unsigned long serial,
                            const std::string& adapterAddress);

}  // namespace kv::weblog
