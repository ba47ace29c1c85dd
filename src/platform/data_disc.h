// The data disc: a game may name the volume label of a disc whose files it
// also looks up. On the host that is a mounted volume whose mount folder is
// named like the label, as desktops mount removable media under it.
#pragma once

#include <string>
#include <string_view>

// The mount folder (host path, ending in '/') of the first mounted volume that
// carries label, or "" when none. The label is CP932 and matches the last name
// of the mount folder exactly; an empty label takes the first mounted optical
// volume.
std::string FindDataDisc(std::string_view labelCp932, const std::string &mountsFile = "/proc/self/mounts");
