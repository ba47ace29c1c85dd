// The presentation headless: the frame stays in memory and nothing is drawn.
#include "platform/service_tables.h"

constinit const PresentationService kHeadlessPresentation = {
    .open = [](const PresentationSetup &) { return true; },
    .close = [] {},
    .present = [] {},
};
