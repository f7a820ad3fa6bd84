// Names shared by the resource script and the program.
#pragma once

// The web address that string 10 carries in every language.
#define TESSARY_SUPPORT_ADDRESS "https://www.stashdrive.example/support"

// The program's version, as its version resource gives it.
#define TESSARY_VERSION_NUMBERS 1, 0, 0, 1
#define TESSARY_VERSION_TEXT "1.0.0.1"
