// What the fake engine framework records of the launcher's messages.
#pragma once

namespace fake_engine {

struct Record {
    bool hasController = false;
    const void* header = nullptr;
    int headerCalls = 0;
    int argc = -1;
    char** argv = nullptr;
};

}  // namespace fake_engine
