// SPDX-License-Identifier: MIT
// Loaded into GTKTerm and CuteCom (LD_PRELOAD) for the line-rate figures: both read the modem
// lines of their port, which a pseudo-terminal has none of. GTKTerm reads them every so often
// and closes a port whose lines it cannot read; CuteCom puts up an error box on opening. Here a
// pseudo-terminal answers as a port with every line up; nothing else changes.
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

namespace {

using Ioctl = int (*)(int, unsigned long, void *);

bool isModemLinesRequest(unsigned long request)
{
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
}

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);

    static const auto next = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    const int result = next(fd, request, argument);
    if (result == 0 || !isModemLinesRequest(request) || (errno != ENOTTY && errno != EINVAL)
        || !isatty(fd))
        return result;
    if (request == TIOCMGET)
        *static_cast<int *>(argument) = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR | TIOCM_CD;
    return 0;
}
