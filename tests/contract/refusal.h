// How each platform is made to refuse a file creation, for the file
// contract test that runs against both: the one source is linked with the
// fake and fake_refusal.cc, and with the POSIX platform and
// posix_refusal.cc.
#ifndef QUILLAVERDIN_TESTS_CONTRACT_REFUSAL_H
#define QUILLAVERDIN_TESTS_CONTRACT_REFUSAL_H

#include <cstdint>

namespace contract {

// The next CreateFileA fails with error (an errno value).
void refuse_next_create(std::uint32_t error);
// Undoes refuse_next_create, used or not.
void forget_refusals();

}  // namespace contract

#endif  // QUILLAVERDIN_TESTS_CONTRACT_REFUSAL_H
