// Modified Bessel function of the first kind, order zero, by a rational approximation in
// double precision: 15 digits for |x| <= 15, about 1e-5 relative at 7 pi (the largest argument
// of the KBD window).
#ifndef PELVAR_FILTERBANK_BESSELI0_H
#define PELVAR_FILTERBANK_BESSELI0_H

namespace pelvar {

double BesselI0(double x);

}  // namespace pelvar

#endif
