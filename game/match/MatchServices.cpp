/*
 * Keeps one network pointer and one lazily built set of hooks for the whole program; clearing the
 * pointer brings back the offline object.
 */
#include "game/match/MatchServices.h"

namespace game {

namespace {
MatchNetwork gOffline;
MatchNetwork* gNetwork = nullptr;
}  // namespace

MatchNetwork& MatchNetwork::Instance() {
    return gNetwork != nullptr ? *gNetwork : gOffline;
}

void MatchNetwork::SetInstance(MatchNetwork* network) {
    gNetwork = network;
}

MatchServices& MatchServices::Instance() {
    static MatchServices services;
    return services;
}

}  // namespace game
