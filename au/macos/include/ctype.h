#pragma once
/* libc++ includes this for <cctype>; the bundle classifies no characters, so it
   declares nothing. */
