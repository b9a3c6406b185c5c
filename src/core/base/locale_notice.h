#pragma once

namespace votarel {

// Qt reads and writes text as UTF-8 whatever the locale says. Where the user's locale is not
// a UTF-8 one (a bare "C" on a newly installed system, or a GB18030 one), Qt 6.8 switches the
// character type to C.UTF-8 and says so on standard error, in English, before anything else
// the program prints. The switch is what this program needs; the notice only clutters its own
// Chinese messages, which people and scripts read. Call before the application object is made;
// every other message goes where it went before.
void quietenLocaleSwitchNotice();

}  // namespace votarel
