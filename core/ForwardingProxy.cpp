/*
 * Registers the create function of ForwardingProxy and defines its destructor.
 */
#include "core/ForwardingProxy.h"

#include "core/Factory.h"

VELKOR_REGISTER_SERVICE(ForwardingProxy, CreateOnHeap<ForwardingProxy>);

ForwardingProxy::~ForwardingProxy() = default;
