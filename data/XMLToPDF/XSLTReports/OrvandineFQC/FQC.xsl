<?xml version="1.0" encoding="UTF-8"?>
<!-- The final quality-check report: the outcome, then every value and
     section of the report (markers, marker distances, planes, options) in
     the calibration report layout. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href="../CalibrationReport/CalibrationReport.xsl"/>
  <xsl:variable name="report-title" select="'Final quality check'"/>
  <xsl:variable name="report-css" select="'htmlfiles/FQC.css'"/>
</xsl:stylesheet>
