#pragma once

class QApplication;

namespace braxel {

// Focus frames appear once the user moves the focus from the keyboard (Tab, the
// arrow keys), window by window; until then no control shows one, as on the
// desktops the users come from. Wraps the application's style: call once, after
// the application object is made (its -style option is kept).
void installFocusCues(QApplication& app);

} // namespace braxel
