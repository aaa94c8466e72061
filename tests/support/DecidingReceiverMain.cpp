// A receiver on the fakes whose settings are a real file and whose prompts are answered at once with the
// choice named on the command line: "yes", "always" or "no". It prints its UDP port on a line of its own,
// then serves until it is killed. Tests kill it right after a decision was acknowledged and read the file.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/linux/JsonFileUserDefaults.h"
#include "tests/support/ReceiverHarness.h"

int main(int argc, char** argv) {
    using namespace zovovazi;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SETTINGS-FILE yes|always|no\n", argv[0]);
        return 2;
    }
    const std::string choiceName = argv[2];
    const MacApprovalUserChoice choice = choiceName == "yes"      ? MacApprovalUserChoice::yesOneHour
                                         : choiceName == "always" ? MacApprovalUserChoice::always
                                                                  : MacApprovalUserChoice::noOneHour;
    JsonFileUserDefaults settings(argv[1]);
    testing::ReceiverHarness h;
    h.defaultsService = &settings;
    MacBluetoothReceiver& receiver = h.start();
    std::printf("%u\n", static_cast<unsigned>(receiver.udpLocalPort()));
    std::fflush(stdout);
    for (;;) {
        h.queue.waitForReadable(100);
        for (const auto& prompt : h.prompts.visiblePrompts()) {
            prompt->choose(choice);
        }
    }
}
