// Seam round trips: written next.
