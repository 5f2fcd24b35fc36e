#pragma once
// Where a write to a path lands when the path is a symbolic link: the file the link names, also
// when that file does not exist yet. Installations keep their settings and key under /etc and link
// them from the program's directory; replacing the link by a file would put them back beside the
// program and leave /etc stale.
#include <string>

namespace tarvex::platform {

// path itself when it is not a link; otherwise the end of its chain of links (at most 16 deep;
// relative targets are taken from the link's directory). A chain that is too deep gives path.
std::string FollowLinks(const std::string& path);

} // namespace tarvex::platform
