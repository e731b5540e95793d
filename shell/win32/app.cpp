// The Win32 application. Placeholder until the backend lands: building reports that there is
// no window shell yet, so the program ends with its failure status.
#include <memory>
#include <string>
#include <vector>

#include "shell/builder.h"

namespace shell {

Result<std::unique_ptr<Application>> Builder::build(AppConfig /*config*/, std::vector<std::string> /*args*/) && {
    return fail("the Win32 window shell is not built yet");
}

}  // namespace shell
