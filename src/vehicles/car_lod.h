#pragma once

struct SkidParticleSlot;

// How strongly a wheel's or a scraping contact's particles emit.
namespace car_lod {

// A ground material block's weight at a contact speed and a total slip. A span of 0
// makes its input a step at the start value.
float effectIntensity(const SkidParticleSlot& block, float speed, float slip);
// The water spray's intensity at a contact speed: 1 from 10 m/s on.
float sprayIntensity(float contactSpeed);
// The scrape sparks' emission rate for a contact's value and the squared velocity
// difference of its two bodies, at most 200.
float scrapeRate(float contactValue, float velocityDifferenceSq);

}  // namespace car_lod
