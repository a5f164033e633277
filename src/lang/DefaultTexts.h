/*
 * Declares the 700 built-in texts that Load_Default_Language() copies into the table.
 */
#pragma once

namespace braxel {
extern const char* const kDefaultTexts[700];
}
