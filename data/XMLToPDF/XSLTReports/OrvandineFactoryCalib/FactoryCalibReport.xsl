<?xml version="1.0" encoding="UTF-8"?>
<!-- The factory camera calibration report: the calibration report layout
     with its own title; the styles come from FactoryCalibReport.css, which
     the report creator copies beside the HTML. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:import href="../CalibrationReport/CalibrationReport.xsl"/>
  <xsl:variable name="report-title" select="'Factory camera calibration report'"/>
  <xsl:variable name="report-css" select="'FactoryCalibReport.css'"/>
</xsl:stylesheet>
