// The launcher executable: the launch kind is fixed when it is built.
#include "app/launch.h"

#ifndef TESSALY_LAUNCH_KIND
#define TESSALY_LAUNCH_KIND 0
#endif

int main(int argc, char** argv) { return launcher_main(argc, argv, TESSALY_LAUNCH_KIND); }
