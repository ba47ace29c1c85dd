// The one place a backend is chosen: each backend's row of service tables.
#include "platform/backend.h"

#include "platform/service_tables.h"

namespace {

// By Backend.
constexpr BackendServices kBackends[] = {
    {&kSdlFrame, &kSdlClipboard, &kSdlPresentation, &kSdlAudio},
    {&kHeadlessFrame, &kHeadlessClipboard, &kHeadlessPresentation, &kHeadlessAudio},
};

constexpr const BackendServices &Row(Backend backend) { return kBackends[static_cast<int>(backend)]; }

}  // namespace

constinit BackendServices Chosen = Row(Backend::Headless);

void ChooseBackend(Backend backend) { Chosen = Row(backend); }
