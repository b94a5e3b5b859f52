/*
 * Puts the sample cards on one simulated band. Each builder returns a fresh applet, activated sets
 * its flag, and installApplet receives the result, so two demo bands start from separately built
 * data. Of the cards flagged here, Hefei is the one switched on.
 */
#include "sim/demo_band.h"

#include "sim/applets/beijin_applet.h"
#include "sim/applets/chongqing_applet.h"
#include "sim/applets/guangxi_applet.h"
#include "sim/applets/hefei_applet.h"
#include "sim/applets/jiangsu_applet.h"
#include "sim/applets/jilin_applet.h"
#include "sim/applets/jingjinji_applet.h"
#include "sim/applets/lingnantong_applet.h"
#include "sim/applets/shenzhen_applet.h"
#include "sim/applets/suzhou_applet.h"
#include "sim/applets/wuhan_applet.h"
#include "sim/applets/xi_an_applet.h"
#include "sim/applets/zhengzhou_applet.h"

namespace queldapay::sim {
namespace {

// Works on its own by-value copy and returns it, so the call can wrap a builder's result directly.
SimApplet activated(SimApplet applet, bool on) {
  applet.activated = on;
  return applet;
}

}  // namespace

std::shared_ptr<SimBand> makeDemoBand() {
  auto band = std::make_shared<SimBand>();
  // One line per card: band->installApplet(activated(<city>Applet(), <true|false>));
  band->installApplet(activated(hefeiApplet(), true));
  // To start the demo with another card, pass true on its line and false on Hefei's.
  band->installApplet(activated(xiAnApplet(), false));
  band->installApplet(activated(beijinApplet(), false));
  band->installApplet(activated(jingjinjiApplet(), false));
  band->installApplet(activated(jilinApplet(), false));
  band->installApplet(activated(guangxiApplet(), false));
  band->installApplet(activated(zhengzhouApplet(), false));
  band->installApplet(activated(wuhanApplet(), false));
  band->installApplet(activated(lingnantongApplet(), false));
  band->installApplet(activated(shenzhenApplet(), false));
  band->installApplet(activated(jiangsuApplet(), false));
  band->installApplet(activated(suzhouApplet(), false));
  band->installApplet(activated(chongqingApplet(), false));
  // Goes in without the wrapper, so its activation flag stays at the SimApplet default. Without
  // this application the Chongqing card would have its number file but no validity dates, balance
  // or records.
  band->installApplet(chongqingSecondApplication());  // part of the Chongqing card, not a card of its own
  return band;
}

}  // namespace queldapay::sim
