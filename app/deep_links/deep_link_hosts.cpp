/*
 * Fills the accepted link hosts, in declaration order, from the endpoint constants.
 */
#include "app/deep_links/deep_link_hosts.h"

#include "veltrix/endpoints.h"

namespace vx {

DeepLinkHosts DeepLinkHosts::defaults() { return DeepLinkHosts{VX_WEB_SITE_HOST, VX_WEB_PAY_HOST, VX_GAME_STORE_HOST}; }

}  // namespace vx
