/*
 * Maps a project to its TSM and its project code, both fixed in the code.
 */
#include "queldapay/profile/queldapay_tsm.h"

namespace queldapay {

SupportTSM QueldapayTSM::tsm(SupportProject project) {
  return project == SupportProject::projectA ? SupportTSM::tsmA : SupportTSM::tsmB;
}

std::string QueldapayTSM::projectCode(SupportProject project) {
  switch (project) {
    case SupportProject::projectA:
      return "QPBA2019";
    case SupportProject::projectB:
      return "QPB21";
    case SupportProject::projectC:
      return "QPC22";
    case SupportProject::projectD:
      return "QPD23";
    case SupportProject::projectE:
      return "QPE24";
    case SupportProject::projectF:
      return "QPF25";
  }
  // Reached by a value outside the listed projects, such as a cast integer; the recursion ends
  // after one step.
  return projectCode(SupportProject::projectB);
}

}  // namespace queldapay
