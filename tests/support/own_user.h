// Running the real binary as another user than root, for what root is
// spared: a limit on a user's processes, a directory only root may write.
// The user is the test's own: a uid and gid that no process on the machine
// has and no passwd or group entry names, so that no other process, of
// this test run or any other, counts against its limits or meets its
// files.
#ifndef QUILLAVERDIN_TESTS_SUPPORT_OWN_USER_H
#define QUILLAVERDIN_TESTS_SUPPORT_OWN_USER_H

#include <string>

#include "support/subprocess.h"

namespace support {

// Sets up *launch to run the binary as a user of the test's own, from a
// copy in a new directory under /tmp that everyone can search and only
// root can write, which is also where it runs: the build tree may lie
// below a directory that only its owner can search (a home directory, a
// fresh temporary directory), which would keep another user from starting
// it at all. The id is the test process's pid above a base that no
// account uses, so tests running at once never share one; one that some
// process has is passed over. Before it returns, the user runs the copy
// once with "/?", without the launch's limits, and any trouble is named:
// the id cannot be taken (a user namespace that maps too few), the copy
// cannot be reached or executed, the run fails. The caller removes *stage.
// Returns why that is impossible here, or "".
std::string launch_as_own_user(Launch* launch, std::string* stage);

// True when some process on the machine has id as a real, effective,
// saved or file-system user or group id.
bool id_in_use(unsigned id);

}  // namespace support

#endif  // QUILLAVERDIN_TESTS_SUPPORT_OWN_USER_H
