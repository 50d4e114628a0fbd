// Giving the PC back to the user when the program ends while it owns the screen and keyboard
// by another way than the normal shut-down.
#pragma once

// Hides the pointer, shows the cursor, puts the user's screen back and gives vector 9 back;
// does nothing unless the keyboard hook is installed.
void giveBackSession();
