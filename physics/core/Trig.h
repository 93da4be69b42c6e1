// Qorvik's own trigonometry, exponential and logarithm.
//
// The platform's sin, atan, exp and log differ in their last bits between
// libraries, and one differing bit changes a simulation's state hash. These
// functions use only separately rounded IEEE additions, subtractions,
// multiplications, divisions, square roots and conversions, in a fixed order,
// so every machine gets the same bits. Accuracy is close to libm (about one
// float ulp for most) but identity of results, not accuracy, is the point.
// Every angle, exponential and logarithm of the engine comes from here.
//
//   float s, c;
//   Qorvik::SinCos(angle, s, c);
//   float a = Qorvik::ATan2(y, x);      // in (-pi, pi]
//   float p = Qorvik::Pow(base, expo);  // 0 for base <= 0
#pragma once

namespace Qorvik {

// Sine and cosine of x radians; (0, 1) for infinities and NaN.
void SinCos(float x, float& sinOut, float& cosOut);
float Sin(float x);
float Cos(float x);
// s / c, or +-FLT_MAX where the cosine is exactly 0.
float Tan(float x);
// +-pi/2 for infinities; -pi/2 for NaN.
float ATan(float x);
// The angle of (x, y) in (-pi, pi]; 0 for (0, 0).
float ATan2(float y, float x);
// Clamped outside [-1, 1]: +-pi/2 for ASin, 0 or pi for ACos.
float ASin(float x);
float ACos(float x);
// FLT_MAX above 88, 0 below -88, NaN for NaN.
float Exp(float x);
// -FLT_MAX for +-0, NaN for negatives and NaN.
float Log(float x);
// Exp(Log(a) * b); 0 for a <= 0.
float Pow(float a, float b);

}  // namespace Qorvik
