/*
 * Calls Update on objects obtained in three ways, two only when late.
 */
#include "game/Store.h"

void RunCaller(bool late) {
    Banks* banks = MakeBanks();
    if (late) banks->Update();
    if (auto* lights = Get<Lights>()) lights->Update();
    if (late) Pick()->Update();
}
